// The record of a queued job while it is handed on: written before its
// job file and outbox record are made (with the names they will have, stage
// "expanding"), again just before its announcement to the job dispatcher
// (stage "announcing"), and removed once its row is deleted from the queue.
// A msgcore killed in between finds it at its next start:
// - expanding: the job was not announced; the files it names are removed
//   and the row is taken again as any other;
// - announcing: the job went out (or was about to), so its row is deleted
//   and not taken again (that would send every number twice); the same job
//   file is announced again when it is still there (a job already handed
//   is not taken twice by the dispatcher or the driver), and its outbox
//   record handed to the store when it is still there.
//
// While the job is made its outbox record carries a hidden name
// (/var/tmp/.fileXXXXXX, which the outbox store's start-up does not take);
// it gets its ordinary name once the record says "announcing".
//
// /var/Jobs/handing: six lines, each ending "\n": the row id, the row's
// header, "1" for an API job or "0", the stage, the job file's path, the
// outbox record's path.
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
  bool announcing = false;  // stage "announcing", else "expanding"
  std::string job_path;
  std::string outbox_path;
};

std::string build_handing_record(const HandingRecord& record);
// Nothing when the text is not such a record (cut short, a row id that is
// no positive number, an unknown stage, no job path).
std::optional<HandingRecord> parse_handing_record(std::string_view text);

}  // namespace msgcore
