// Conversions between the system's ISO 8859-1 texts and what travels on the
// serial line: code page 437 for 7-bit text, and pairs of hex digits when the
// modem's own character set is "HEX". Pure functions over bytes; the bytes
// they change are reported on standard error as debug lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace modemd {

// ISO 8859-1 to code page 437: bytes below 0x80 stay, 0x80..0x9F become a
// blank, 0xA0..0xFF go through the table (a blank when not listed).
std::string Iso2Pcc(std::string_view text);

// Code page 437 to ISO 8859-1: listed bytes are translated; a byte 0x80 or
// above, or 0x15, that is not listed becomes a blank; the rest stay.
std::string Pcc2Iso(std::string_view text);

// Every two hex digits (either case) become one byte, at most max_bytes of
// them; decoding stops at the first pair that is not two hex digits.
std::string hex_decode(std::string_view hex, size_t max_bytes = 280);

}  // namespace modemd
