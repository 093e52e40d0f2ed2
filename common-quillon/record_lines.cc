// Records kept as lines.
#include "common-quillon/record_lines.h"

namespace smsgw {

// Splits text at each "\n" into views that point into the caller's text, which must therefore
// outlive them.
std::optional<std::string_view> take_line(std::string_view& text) {
  size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

// Empty text gives an empty list, whereas "a\nb" gives nothing, because no "\n" follows "b".
std::optional<std::vector<std::string_view>> record_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto line = take_line(text);
    if (!line) return std::nullopt;  // cut short
    lines.push_back(*line);
  }
  return lines;
}

}  // namespace smsgw
