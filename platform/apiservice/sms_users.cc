// Checking a user and password against the unit's SMS users.
#include "platform/apiservice/sms_users.h"

#include "common-quillon/appliance_files.h"
#include "common-quillon/password_hash.h"

namespace apiservice {

bool user_matches(std::string_view users_file, std::string_view user, std::string_view password) {
  while (!users_file.empty()) {
    size_t end = users_file.find('\n');
    std::string_view line = users_file.substr(0, end);
    users_file = end == std::string_view::npos ? std::string_view() : users_file.substr(end + 1);
    if (line.empty()) break;  // the list ends at the first empty line
    size_t a = line.find("^|^");
    if (a == std::string_view::npos || line.substr(0, a) != user) continue;
    std::string_view rest = line.substr(a + 3);
    std::string_view stored = rest.substr(0, rest.find("^|^"));
    return smsgw::password_matches(password, stored);
  }
  return false;
}

bool check_credentials(std::string_view user, std::string_view password) {
  auto text = smsgw::read_file(kSmsUsersPath);
  return text && user_matches(*text, user, password);
}

}  // namespace apiservice
