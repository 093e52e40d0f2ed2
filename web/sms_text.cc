// Conversions of the send form's text.
#include "web/sms_text.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace web {

namespace {

// The mask bounds the output to exactly four digits, which with the NUL fit the buffer: 0x10041 is
// written as "0041".
void append_unit(std::string& out, unsigned unit) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", unit & 0xFFFFu);
  out += digits;
}

// Codes above 0xFFFF are split into ten high and ten low bits. For 0x1F600 the remainder is
// 0xF600, its high part 0x3D and its low part 0x200, giving "d83dde00".
void append_code_point(std::string& out, unsigned long code) {
  if (code > 0x10FFFF) code = 0xFFFD;
  if (code > 0xFFFF) {
    code -= 0x10000;
    append_unit(out, 0xD800 + static_cast<unsigned>(code >> 10));
    append_unit(out, 0xDC00 + static_cast<unsigned>(code & 0x3FF));
  } else {
    append_unit(out, static_cast<unsigned>(code));
  }
}

// Empty tokens are dropped, so "41;;42;" gives two. The tokens are views into text, which must
// outlive them.
std::vector<std::string_view> semicolon_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view t = text.substr(0, end);
    if (!t.empty()) tokens.push_back(t);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return tokens;
}

// A complete reference "&#<digits>;" at the start of text: its value and
// length.
std::optional<std::pair<unsigned long, size_t>> reference_at(std::string_view text) {
  if (!text.starts_with("&#")) return std::nullopt;
  size_t i = 2;
  unsigned long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // The value stops growing once it is past 0x10FFFF, so it cannot overflow, yet it stays large
    // enough for append_code_point to see it as out of range. The digits are still counted, so the
    // whole reference is consumed.
    if (value <= 0x10FFFF) value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    ++i;
  }
  // "&#;" and an unterminated "&#12" are no references; callers then take the "&" as an ordinary
  // character.
  if (i == 2 || i >= text.size() || text[i] != ';') return std::nullopt;
  return std::pair{value, i + 1};
}

}  // namespace

std::string remove_carriage_return(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

unsigned hex_to_ascii(std::string_view text) {
  unsigned value = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    // Parsing ends at the first other character, so "0x41" gives 0. With more than eight digits
    // the high bits are shifted out, which leaves the low 16 bits that append_unit keeps correct.
    if (d < 0) break;
    value = (value << 4) | static_cast<unsigned>(d);
  }
  return value;
}

std::string converthexstr_tohex(std::string_view text) {
  std::string out;
  for (std::string_view t : semicolon_tokens(text)) append_unit(out, hex_to_ascii(t));
  return out;
}

std::string convertdecstr_tohex(std::string_view text) {
  std::string out;
  for (std::string_view t : semicolon_tokens(text)) {
    unsigned value = 0;
    for (char c : t) {
      if (c < '0' || c > '9') break;
      // Later digits are ignored once the value reaches 0x1000000, which keeps the multiplication
      // from overflowing. Below that, 65601 is 0x10041 and comes out as "0041"; a token without
      // leading digits gives "0000".
      if (value < 0x1000000) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    append_unit(out, value);
  }
  return out;
}

std::string convertunicodestr_tohex(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 4);
  while (!text.empty()) {
    if (auto ref = reference_at(text)) {
      append_code_point(out, ref->first);
      text.remove_prefix(ref->second);
    } else {
      // Without the cast to unsigned char, a byte such as 0xE9 would be sign-extended where char
      // is signed and come out as "ffe9".
      append_unit(out, static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
    }
  }
  return out;
}

int unicode_counter(std::string_view text) {
  int count = 0;
  while (!text.empty()) {
    // The same parser as in convertunicodestr_tohex decides what a reference is, so "A&#1072;"
    // counts 2. A reference that becomes a surrogate pair still counts once.
    auto ref = reference_at(text);
    text.remove_prefix(ref ? ref->second : 1);
    ++count;
  }
  return count;
}

std::string prepare_sms_text(std::string_view text, int mode) {
  // Carriage returns go first in every mode: in modes 2 and 3 one inside a token would otherwise
  // end its digits early.
  std::string plain = remove_carriage_return(text);
  if (mode >= 4) return convertunicodestr_tohex(plain);
  if (mode == 3) return convertdecstr_tohex(plain);
  if (mode == 2) return converthexstr_tohex(plain);
  return plain;
}

}  // namespace web
