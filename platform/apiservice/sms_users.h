// Credentials of the send interface: the unit's SMS users of
// /var/config/user-sms ("name^|^password^|^level", one a line, the password
// as a salted hash), checked with the shared salted-hash check.
#pragma once

#include <string_view>

namespace apiservice {

inline constexpr const char* kSmsUsersPath = "/var/config/user-sms";

// True when the user exists in the text of user-sms and the password is its.
bool user_matches(std::string_view users_file, std::string_view user, std::string_view password);

// user_matches() on the file; false when it is missing.
bool check_credentials(std::string_view user, std::string_view password);

}  // namespace apiservice
