// The API status records as msgcore completes them: the update of one
// message's record with every field (the send path's plain status updates
// are the case with no slave fields), the slave message ids that the load
// balancer hands over in /var/run/slavemsgidinfo_file, and the results the
// modem drivers report ("api ID STATUS"). Record bytes:
// common-quillon/link/api_status_file.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "common-quillon/link/api_status_file.h"

namespace msgcore {

inline constexpr const char* kApiConfPath = "/var/config/api.conf";

// Rewrites the record of record.id with record's fields and the local time
// now. Nothing happens (false) when the file is missing, has no first
// record, the id lies below the first record's id, or the message has no
// record yet (the API service creates them).
bool update_api_status(smsgw::link::ApiStatusRecord record);

// The slave message ids of API message api_id from the load balancer's
// list, appended to /var/config/api_slavemsgid_stat.st (made with its
// 8-byte header when missing). The record's index and count fields get the
// header's count before the append and the number appended. False (record
// unchanged) when the list is missing, empty or unreadable.
bool append_slave_message_ids(uint32_t api_id, smsgw::link::ApiStatusRecord& record);

// A modem driver's result for an API message: its status, unless -1; for
// 0 also last-done=ID in /var/config/api.conf.
void record_driver_result(uint32_t id, int status);

// "api ID STATUS" (the internal message of a driver's result, without its
// "SMSG"). False when it does not read.
bool parse_driver_result(std::string_view text, uint32_t& id, int& status);

}  // namespace msgcore
