// Reading the text formats of the link: a field up to its separator, and a
// decimal number that fills its field.
#pragma once

#include <charconv>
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

}  // namespace smsgw::link
