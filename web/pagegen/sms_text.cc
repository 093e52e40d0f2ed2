// Display forms of stored message texts.
#include "web/pagegen/sms_text.h"

#include <cstdio>

#include "common-quillon/parsing.h"
#include "web/pagegen/escape.h"

namespace pagegen {

namespace {

// The value of a group of four hex digits, -1 when it is not one.
long group_value(std::string_view group) {
  if (group.size() != 4) return -1;
  long v = 0;
  for (char c : group) {
    int d = hex_digit_value(c);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Every group of four hex digits through `emit`; false (nothing emitted
// further) at the first group that is not hex.
template <typename Emit>
bool each_group(std::string_view text, Emit emit) {
  for (size_t i = 0; i + 4 <= text.size(); i += 4) {
    long v = group_value(text.substr(i, 4));
    if (v < 0) return false;
    emit(v, i == 0);
  }
  return text.size() % 4 == 0;
}

std::string references(std::string_view text) {
  std::string out;
  bool whole = each_group(text, [&](long v, bool) {
    // A NUL or surrogate reference would show as garbage; the browser
    // shows U+FFFD for them either way.
    char buf[32];
    std::snprintf(buf, sizeof buf, "&#x%lx;", v == 0 ? 0xfffdL : v);
    out += buf;
  });
  return whole ? out : html(text);
}

}  // namespace

std::string display_stored_text(std::string_view text, int code) {
  if (code == 2 || code == 3) {
    std::string out;
    bool whole = each_group(text, [&](long v, bool first) {
      char buf[32];
      std::snprintf(buf, sizeof buf, code == 2 ? "%s%lx" : "%s%ld", first ? "" : ";", v);
      out += buf;
    });
    return whole ? out : html(text);
  }
  if (code >= 4 && code <= 6) return references(text);
  return html(text);
}

std::string display_store_text(std::string_view text, int code) {
  if (code == 2) return references(text);
  return html(text);
}

}  // namespace pagegen
