// Who may log in to the web interface: the administrator account of
// /var/config/password and the web users of /var/config/user-sms. Stored
// passwords are compared through smsgw::password_matches (salted hashes; a
// legacy plain value is compared as text).
//
//   /var/config/password  first line  admin ":" <stored password> ":" "\n"
//   /var/config/user-sms  per user    name "^|^" <stored password> "^|^" level "^|^" "\n"
//                                     (an empty line ends the list; level
//                                     "Sender" is level 1, anything else 2)
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace web {

inline constexpr const char* kPasswordFile = "/var/config/password";
inline constexpr const char* kWebUserFile = "/var/config/user-sms";
inline constexpr std::string_view kUserFieldEnd = "^|^";

// The pieces of text that each end with delim, in order; the piece after
// the last delim is never one ("a^|^b^|^c" gives a and b).
std::vector<std::string_view> cgi_custom_strtok(std::string_view text, std::string_view delim);

// Every occurrence of marker in text replaced by one blank.
std::string replace_percent_with_space(std::string_view text, std::string_view marker);

// 1 when name and password are those of the administrator account, else 0
// (also when the file is missing or its first line has no ":").
int administrator_matches(std::string_view password_file_text, std::string_view name,
                          std::string_view password);
int authenticate_user(std::string_view name, std::string_view password);

// 0 when no configured web user matches, else that user's level (1 for
// "Sender", 2 otherwise). Lines lacking a name or password field are
// skipped; a matching line without a level field does not count; a line
// that is just a newline ends the list.
int web_user_level(std::string_view user_file_text, std::string_view name,
                   std::string_view password);
int configured_user_level(std::string_view name, std::string_view password);

}  // namespace web
