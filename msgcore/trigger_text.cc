// Trigger text conversions.
#include "msgcore/trigger_text.h"

#include <charconv>
#include <cstdio>

#include "common-quillon/parsing.h"

namespace msgcore {
namespace {

// Converts trigger texts between the forms they are submitted in and the stored hex, in which each
// character code is four digits. stored_form picks the reading by encoding, and its helpers all
// write through append_code, whose callers keep codes within 0xffff. The way back is text_from_hex
// for a whole text, or separators_from_hex where only the separators are to become readable.
void append_code(std::string& out, unsigned code) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04x", code);
  out.append(hex, 4);
}

// Reads codes separated by ";" in the given base: "41;e9;" in base 16 and "65;233" in base 10 both
// give "004100e9". Empty pieces are skipped and the last code needs no ";".
Parsed<std::string> codes_to_hex(std::string_view list, int base) {
  std::string out;
  while (!list.empty()) {
    size_t end = list.find(';');
    std::string_view piece = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (piece.empty()) continue;
    unsigned code = 0;
    auto [stop, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), code, base);
    if (ec != std::errc() || stop != piece.data() + piece.size() || code > 0xffff)
      return Parsed<std::string>::fail("not a character code: \"" + std::string(piece) + "\"");
    append_code(out, code);
  }
  return Parsed<std::string>::ok(std::move(out));
}

// "&#" digits ";" at text[at]: the code and the reference's length.
bool read_reference(std::string_view text, size_t at, unsigned& code, size_t& length) {
  if (text.substr(at, 2) != "&#") return false;
  size_t end = text.find(';', at + 2);
  // At most six digits may stand between "&#" and ";", enough for 65535 with a leading zero.
  if (end == std::string_view::npos || end == at + 2 || end - at > 8) return false;
  std::string_view digits = text.substr(at + 2, end - at - 2);
  auto [stop, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (ec != std::errc() || stop != digits.data() + digits.size() || code > 0xffff) return false;
  length = end - at + 1;
  return true;
}

}  // namespace

// Encodings below 2 keep the text as it is, 2 takes hex codes and 3 decimal ones. Any other takes
// plain text with references, so "A&#233;" becomes "004100e9".
Parsed<std::string> stored_form(int encoding, std::string_view submitted) {
  if (encoding < 2) return Parsed<std::string>::ok(std::string(submitted));
  if (encoding == 2) return codes_to_hex(submitted, 16);
  if (encoding == 3) return codes_to_hex(submitted, 10);
  std::string out;
  for (size_t i = 0; i < submitted.size();) {
    unsigned code = 0;
    size_t length = 0;
    if (read_reference(submitted, i, code, length)) {
      append_code(out, code);
      i += length;
    } else {
      // The cast keeps a byte from 0x80 up from being sign-extended: 0xe9 is written as "00e9". An
      // "&" that starts no valid reference is stored as itself.
      append_code(out, static_cast<unsigned char>(submitted[i]));
      ++i;
    }
  }
  return Parsed<std::string>::ok(std::move(out));
}

// Looks only at whole groups of four, so "0041003a0042" becomes "0041:0042" while the "003a"
// inside "00003a00" stays. One to three digits left at the end are copied unchanged.
std::string separators_from_hex(std::string_view hex) {
  std::string out;
  out.reserve(hex.size());
  size_t i = 0;
  for (; i + 4 <= hex.size(); i += 4) {
    std::string_view group = hex.substr(i, 4);
    if (group == "003a" || group == "003A")
      out += ':';
    else if (group == "003b" || group == "003B")
      out += ';';
    else
      out += group;
  }
  out += hex.substr(i);
  return out;
}

Parsed<std::string> text_from_hex(std::string_view hex) {
  if (hex.size() % 4 != 0)
    return Parsed<std::string>::fail("hex text of " + std::to_string(hex.size()) +
                                     " digits, not groups of four");
  std::string out;
  out.reserve(hex.size() / 4);
  for (size_t i = 0; i < hex.size(); i += 4) {
    int value = 0;
    for (size_t j = 0; j < 4; ++j) {
      int digit = hex_digit_value(hex[i + j]);
      if (digit < 0)
        return Parsed<std::string>::fail("not hex: \"" + std::string(hex.substr(i, 4)) + "\"");
      value = value * 16 + digit;
    }
    // Only the low byte of each code is kept: "0041" gives "A", and "20ac" gives the single byte
    // 0xac.
    out += static_cast<char>(value & 0xff);
  }
  return Parsed<std::string>::ok(std::move(out));
}

std::string normalized_number(std::string_view number) {
  std::string out;
  for (size_t i = 0; i < number.size(); ++i) {
    char c = number[i];
    // A "+" counts only before the first digit, so "(+45) 12" becomes "+4512" and "0+5" becomes
    // "05".
    if ((c >= '0' && c <= '9') || (c == '+' && out.empty())) out += c;
  }
  return out;
}

}  // namespace msgcore
