// The record of a queued job while it is handed on (pure).
#include "msgcore/handing_record.h"

#include "common-quillon/record_lines.h"

namespace msgcore {

// A handing record becomes six newline-ended lines and is read back from them; both functions fix
// the same line order, so a change to one needs the same change in the other.
std::string build_handing_record(const HandingRecord& r) {
  return std::to_string(r.rowid) + "\n" + r.header + "\n" + (r.api ? "1" : "0") + "\n" +
         (r.announcing ? "announcing" : "expanding") + "\n" + r.job_path + "\n" + r.outbox_path +
         "\n";
}

std::optional<HandingRecord> parse_handing_record(std::string_view text) {
  auto read = smsgw::record_lines(text);
  if (!read) return std::nullopt;
  const std::vector<std::string_view>& lines = *read;
  // Eighteen digits at most keep the row id below 10^18, so the digit loop below can't overflow
  // int64_t. An empty header or outbox path is accepted.
  if (lines.size() != 6 || lines[0].empty() || lines[0].size() > 18 ||
      (lines[2] != "0" && lines[2] != "1") ||
      (lines[3] != "announcing" && lines[3] != "expanding") || lines[4].empty())
    return std::nullopt;
  HandingRecord r;
  for (char c : lines[0]) {
    if (c < '0' || c > '9') return std::nullopt;
    r.rowid = r.rowid * 10 + (c - '0');
  }
  if (r.rowid <= 0) return std::nullopt;
  r.header = std::string(lines[1]);
  r.api = lines[2] == "1";
  r.announcing = lines[3] == "announcing";
  r.job_path = std::string(lines[4]);
  r.outbox_path = std::string(lines[5]);
  return r;
}

}  // namespace msgcore
