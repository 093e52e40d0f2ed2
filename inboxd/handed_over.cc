// The text of /var/run/inbox_forward_rows.
#include "inboxd/handed_over.h"

#include <charconv>

namespace inboxd {

// Turns row ids into text and back in the same order, so a line's place is the record's position;
// {7, -1} becomes "7\n-1\n", and an empty text gives an empty list.
std::string build_handed_over(const std::vector<int64_t>& rowids) {
  std::string text;
  for (int64_t rowid : rowids) text += std::to_string(rowid) + "\n";
  return text;
}

std::optional<std::vector<int64_t>> parse_handed_over(std::string_view text) {
  std::vector<int64_t> rowids;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, end);
    int64_t rowid = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), rowid);
    // from_chars stops at the first character it cannot use, so "12x" is caught only by comparing
    // ptr.
    if (line.empty() || ec != std::errc() || ptr != line.data() + line.size() || rowid < -1)
      return std::nullopt;
    rowids.push_back(rowid);
    text.remove_prefix(end + 1);
  }
  return rowids;
}

}  // namespace inboxd
