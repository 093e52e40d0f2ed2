// The text of a settings or template file as the mailer reads it: in the
// pieces that fgets with a buffer of piece + 1 bytes would give, each
// without its newline (a longer line comes as several pieces).
#pragma once

#include <string_view>
#include <vector>

namespace mailer {

inline std::vector<std::string_view> line_pieces(std::string_view text, size_t piece) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t newline = text.find('\n', pos);
    size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    if (end - pos > piece) end = pos + piece;
    std::string_view p = text.substr(pos, end - pos);
    if (p.ends_with('\n')) p.remove_suffix(1);
    out.push_back(p);
    pos = end;
  }
  return out;
}

}  // namespace mailer
