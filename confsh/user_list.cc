// The SMS user list's line operations.
#include "confsh/user_list.h"

#include "confsh/cli_file_functions.h"

namespace confsh {

// Rebuilds the user list as text, line by line, keyed on the name before the first "^|^"; storing
// the result is left to the caller.
std::optional<std::string> user_line_name(std::string_view line) {
  size_t sep = line.find("^|^");
  if (sep == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(0, sep));
}

size_t count_users(std::string_view sms_users) { return split_lines(sms_users, true).size(); }

std::optional<std::string> insert_user(std::string_view user_sms, const std::string& name,
                                       const std::string& new_line) {
  std::string out;
  bool inserted = false;
  for (const auto& line : split_lines(user_sms, true)) {
    auto listed = user_line_name(line);
    // The check goes on after the insertion, so a duplicate further down an unsorted list still
    // discards the output built so far.
    if (listed && *listed == name) return std::nullopt;
    if (!inserted && listed && listed->compare(name) > 0) {
      out += new_line + "\n";
      inserted = true;
    }
    out += line + "\n";
  }
  if (!inserted) out += new_line + "\n";
  return out;
}

std::string remove_user(std::string_view text, const std::string& name) {
  std::string out;
  for (const auto& line : split_lines(text, true)) {
    auto listed = user_line_name(line);
    // A line that begins with the separator has an empty name and is dropped too, whatever name
    // was given.
    if (listed && !listed->empty() && *listed != name) out += line + "\n";
  }
  return out;
}

}  // namespace confsh
