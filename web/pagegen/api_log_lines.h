// The lines of the API send logs, built from API status records (pure).
#pragma once

#include <string>
#include <string_view>

#include "common-quillon/link/api_status_file.h"

namespace pagegen {

// Codes 4 and 601 on count as failures; the rest as sent.
bool api_status_failed(int code);
// The record's time as asctime writes it, without the newline.
std::string asctime_text(const smsgw::link::RecordTime& time);
// One log line of a record; `slave_file` is the slave message id file.
std::string api_log_line(const smsgw::link::ApiStatusRecord& record, std::string_view slave_file);
// The whole sent (or failure) log of the status file. For a large status
// file and a last-done id L, only about the last 51 records up to L.
std::string build_api_log(std::string_view status_file, std::string_view slave_file, bool sent, long last_done);

}  // namespace pagegen
