// The text of the send form as the send file carries it. The form's
// encoding codes:
//
//   0, 1  plain text (7-bit, 8-bit): written as posted, carriage returns removed
//   2     ";"-separated hexadecimal codes  ("41;42"  -> "00410042")
//   3     ";"-separated decimal codes      ("65;66"  -> "00410042")
//   4+    text with numeric character references "&#<decimal>;"
//         ("A&#1072;" -> "00410430"); every other byte is its own code
//
// Codes 2 and above become UCS-2 as hexadecimal digits, four per code unit
// ("%04x"); a value beyond 16 bits keeps its low 16 bits in modes 2 and 3,
// and becomes a surrogate pair (or U+FFFD beyond U+10FFFF) in mode 4.
#pragma once

#include <string>
#include <string_view>

namespace web {

std::string remove_carriage_return(std::string_view text);
// The value of the leading hexadecimal digits (0 when none).
unsigned hex_to_ascii(std::string_view text);
std::string converthexstr_tohex(std::string_view text);
std::string convertdecstr_tohex(std::string_view text);
std::string convertunicodestr_tohex(std::string_view text);
// Characters of the text with each complete numeric reference counted once.
int unicode_counter(std::string_view text);

// The text as the send file holds it for the encoding code.
std::string prepare_sms_text(std::string_view text, int mode);

}  // namespace web
