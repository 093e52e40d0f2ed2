// The record of a queued job while it is handed on: written just before
// its announcement to the job dispatcher, removed once its row is deleted
// from the queue. A msgcore killed in between finds it at its next start:
// the job went out (or was about to), so its row is not taken again (that
// would send every number twice); the same job file is announced again
// instead, when it is still there (a job already handed is not taken twice
// by the dispatcher or the driver), and its outbox record handed to the
// store when it is still there.
//
// /var/Jobs/handing: five lines, each ending "\n": the row id, the row's
// header, "1" for an API job or "0", the job file's path, the outbox
// record's path (empty when there is none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace msgcore {

inline constexpr const char* kHandingPath = "/var/Jobs/handing";

struct HandingRecord {
  int64_t rowid = 0;
  std::string header;
  bool api = false;
  std::string job_path;
  std::string outbox_path;
};

std::string build_handing_record(const HandingRecord& record);
// Nothing when the text is not such a record (cut short, a line holding
// a newline, a row id that is no positive number, no job path).
std::optional<HandingRecord> parse_handing_record(std::string_view text);

}  // namespace msgcore
