// Decoding of a posted form: the URL-encoded body ("name=value&..."), read
// for as many bytes as CONTENT_LENGTH says, and the single-valued fields the
// form handler acts on.
//
// Per pair: "+" becomes a blank first, then every "%" and two hex digits
// becomes that byte (so "%2B" yields a plus sign), then the pair splits at
// its first "=". A form is refused whole (nothing of it is acted on) when it
// has more than 75 pairs, an escape that is not "%" and two hex digits, a
// NUL byte, or a field longer than its limit:
//
//   field                        limit   default   kept as
//   userid                       int     0         decimal number
//   fileName                     1023    empty     target page (flags accumulate)
//   ipAddress, httpPort,         39      empty     text
//   ldipaddr, userName, password
//   modem                        int     0         decimal number
//   PriorityType                 int     2         decimal number
//
// A field posted more than once takes its last value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

inline constexpr size_t kMaxFormPairs = 75;
inline constexpr size_t kTargetMax = 1023;
inline constexpr size_t kShortFieldMax = 39;
// A body beyond this is not read at all: no form of the interface comes near.
inline constexpr size_t kMaxBodyLength = 1 << 20;

struct FormPair {
  std::string name;
  std::string value;
};

struct DecodedForm {
  std::vector<FormPair> pairs;
  // Empty when the form is sound; otherwise why it was refused.
  std::string error;
};

// CONTENT_LENGTH as a number: decimal digits only, else 0 (missing, empty,
// signed or not a number).
size_t parse_content_length(const char* text);

// "+" to blank, then %-escapes resolved; nothing for a bad escape.
std::optional<std::string> unescape_form_text(std::string_view text);

// Decodes the body (already cut to CONTENT_LENGTH by the reader).
DecodedForm decode_form(std::string_view body);

struct FormFields {
  int userid = 0;
  std::string target;  // fileName
  std::string ip_address, http_port;
  int modem = 0;
  int priority = 2;
  std::string user_name, password;
  bool loading = false;         // fileName named a loading page
  bool early_redirect = false;  // fileName named a page shown at once
};

// The single-valued fields of the pairs. An over-long field sets error.
FormFields read_form_fields(const std::vector<FormPair>& pairs, std::string& error);

// A decimal number as the form carries it (leading digits, optional sign;
// 0 when none; clamped to int).
int form_number(std::string_view text);

}  // namespace web
