// Reading the text formats of the link: a field up to its separator, a
// decimal number that fills its field, and the number a text starts with.
#pragma once

#include <charconv>
#include <climits>
#include <string_view>

namespace smsgw::link {

// The next field up to separator, consumed with it; false (nothing taken)
// when the separator does not occur.
inline bool take_field(std::string_view& rest, std::string_view separator,
                       std::string_view& field) {
  size_t at = rest.find(separator);
  if (at == std::string_view::npos) return false;
  field = rest.substr(0, at);
  rest.remove_prefix(at + separator.size());
  return true;
}

// A decimal number that fills the whole text (not empty).
template <class Int>
bool whole_number(std::string_view text, Int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The number at the start of a text, as atoi reads it (blanks and tabs, a
// sign, digits; 0 without digits), held to INT_MAX in size instead of
// overflowing.
inline int leading_int(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) {
      value = INT_MAX;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace smsgw::link
