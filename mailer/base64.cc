// Base64 encoding and the 71-character line wrapping of the mail parts.
#include "mailer/base64.h"

namespace mailer {

// Turns bytes into base64 text and cuts finished text into mail lines. Three bytes form one 24-bit
// number that is read out as four 6-bit digits; one or two bytes left over are padded to a full
// group.
std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    // One byte left gives two digits and "==" ("M" becomes "TQ=="), two bytes give three digits
    // and "=" ("Ma" becomes "TWE=").
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string wrap_base64(std::string_view encoded) {
  constexpr size_t line = 71;
  std::string out;
  out.reserve(encoded.size() + encoded.size() / line * 2);
  for (size_t pos = 0; pos < encoded.size(); pos += line) {
    out += encoded.substr(pos, line);
    // "<=" gives a full last line its break too: 71 characters end with "\r\n", while 72 leave one
    // character without.
    if (pos + line <= encoded.size()) out += "\r\n";
  }
  return out;
}

}  // namespace mailer
