// Text conversions of the trigger processor: the forms in which front ends
// submit Unicode keywords and texts, the hex form in which they are stored
// and received (UCS-2, four hex digits per character), and the sender
// numbers as the trigger checks compare them.
#pragma once

#include <string>
#include <string_view>

#include "common-quillon/link/parse_result.h"

namespace msgcore {

using smsgw::link::Parsed;

// What a front end submitted for encoding N, as the lists store it:
//   N 0, 1   the text as it is;
//   N 2      ";"-separated hexadecimal character codes;
//   N 3      ";"-separated decimal character codes;
//   N >= 4   text in which "&#" decimal ";" references may stand;
// each character or code of N >= 2 becomes four lower-case hex digits.
// Fails for a code that does not read or lies above 0xffff.
Parsed<std::string> stored_form(int encoding, std::string_view submitted);

// In a received Unicode text, every four-digit group "003a"/"003A" becomes
// ":" and "003b"/"003B" ";", so that the keyword and its parameters can be
// told apart; other groups stay hex.
std::string separators_from_hex(std::string_view hex_text);

// Four-digit hex groups to one character each (the low byte of the code).
// Fails for a group that is not four hex digits.
Parsed<std::string> text_from_hex(std::string_view hex_text);

// A sender number as the checks compare it: a leading "+" and every digit,
// everything else dropped.
std::string normalized_number(std::string_view number);

}  // namespace msgcore
