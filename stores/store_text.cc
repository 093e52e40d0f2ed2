// Splitting, numbers and lengths of the stores' texts.
#include "stores/store_text.h"

#include <cstring>

namespace stores {

// Takes request and record texts apart and converts integers to and from raw bytes. The functions
// keep no state; the splitters return copies, while up_to_nul returns a view that lasts only as
// long as the caller's bytes.
std::string_view up_to_nul(std::string_view bytes) {
  size_t nul = bytes.find('\0');
  return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

std::vector<std::string> split_at_chars(std::string_view text, std::string_view separators) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(separators, pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) fields.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return fields;
}

// Unlike in split_at_chars, empty pieces before a delimiter are kept: "a^|^^|^b" gives a, an empty
// field and b, while "5550^|^" gives only 5550. The delimiter must not be empty, since pos moves
// on by its length.
std::vector<std::string> split_at_text(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(delimiter, pos);
    if (end == std::string_view::npos) {
      if (pos < text.size()) fields.emplace_back(text.substr(pos));
      break;
    }
    fields.emplace_back(text.substr(pos, end - pos));
    pos = end + delimiter.size();
  }
  return fields;
}

std::optional<long> parse_decimal(std::string_view word) {
  // Nine digits reach at most 999999999, so value fits even a 32-bit long.
  if (word.empty() || word.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string quotes_to_backquotes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\'') c = '`';
  return out;
}

std::string host_int32(int32_t value) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &value, 4);
  return out;
}

std::optional<int32_t> read_host_int32(std::string_view bytes, size_t offset) {
  // The offset is compared first, because the unsigned subtraction would wrap for an offset past
  // the end.
  if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
  int32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

}  // namespace stores
