// Escaping of generated values for HTML text, attributes and script strings.
#include "web/pagegen/escape.h"

namespace pagegen {

namespace {

// Escapes text byte by byte for HTML, script strings and URL parts, and chains two of these steps
// for script strings inside event attributes.
constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // This break leaves the switch without appending, which drops the byte; tab and line
        // breaks go on to the append below.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        if (c == 0x7f) break;
        out += ch;
    }
  }
  return out;
}

std::string js(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == ' ' || c == '_' || c == ',' || c == '.' || c == ':' || c == '-' ||
        c == '@' || c == '+' || c == '=' || c == '(' || c == ')' || c == '#' || c == '!' ||
        c == '?' || c == '%' || c == '*' || c == '^' || c == '|' || c == '[' || c == ']') {
      out += ch;
    } else {
      // The byte 0x3C becomes \x3C: the high four bits pick 3, the low four pick C. The unsigned
      // copy matters, since a byte of 0x80 or more can be negative as a char and would index
      // before kHex.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string js_attr(std::string_view text) { return html(js(text)); }

std::string url_part(std::string_view text) {
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (is_alnum(c) || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else {
      // A blank becomes %20 rather than +, and a + in the text becomes %2B.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace pagegen
