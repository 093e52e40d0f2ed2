// The list of web users who may send SMS, kept in two files that change
// together:
//   /var/config/user-sms    "name^|^password-hash^|^level^|^", sorted by name
//   /var/config/sms-users   "name^|^", in the order of adding
// Readers stop at the first empty line. The functions here are pure over
// the files' text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace confsh {

inline constexpr size_t kMaxSmsUsers = 20;

// The first field of a line (the text before the first "^|^"), or nothing.
std::optional<std::string> user_line_name(std::string_view line);

// The number of lines up to the first empty one.
size_t count_users(std::string_view sms_users);

// user-sms with the new line inserted before the first line whose name
// sorts after name (strcmp order), or at the end; nothing when the name is
// listed already. Lines after the first empty one are dropped.
std::optional<std::string> insert_user(std::string_view user_sms, const std::string& name,
                                       const std::string& new_line);

// The text with every line dropped whose name is missing or equals name,
// stopping at the first empty line.
std::string remove_user(std::string_view text, const std::string& name);

}  // namespace confsh
