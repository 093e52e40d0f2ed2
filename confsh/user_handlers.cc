// Handlers of the web users who may send SMS, and of the logged-in user's
// id. Passwords are stored as salted hashes only and never answered.
#include <unistd.h>

#include "confsh/cli_file_functions.h"
#include "confsh/handler_support.h"
#include "confsh/handlers.h"
#include "common-quillon/password_hash.h"
#include "common-quillon/root_path.h"
#include "confsh/user_list.h"
#include "confsh/value_checks.h"

namespace confsh {

namespace {

constexpr const char* kUserSms = "/var/config/user-sms";
constexpr const char* kSmsUsers = "/var/config/sms-users";
constexpr const char* kUserSmsTmp = "/var/run/user-sms";
constexpr const char* kSmsUsersTmp = "/var/run/sms-users";

// Runs after success and failure alike. The results of unlink are ignored, so a copy that is
// already gone is no error.
void remove_copies() {
  ::unlink(smsgw::root_path(kUserSmsTmp).c_str());
  ::unlink(smsgw::root_path(kSmsUsersTmp).c_str());
}

// Both copies are written first and then moved over the originals, so a
// failure to write leaves the old files in place.
bool install_user_files(const std::string& user_sms, const std::string& sms_users) {
  // The chain stops at the first failure, so no original is touched until both copies are written.
  bool ok = write_whole_file(kUserSmsTmp, user_sms) && write_whole_file(kSmsUsersTmp, sms_users) &&
            move_file(kUserSmsTmp, kUserSms) && move_file(kSmsUsersTmp, kSmsUsers);
  remove_copies();
  return ok;
}

// Expects five words, which cli_user_handler checks: verb, command, name, password and level. The
// checks on the values come before any file is read.
std::string add_user(const Words& w) {
  const std::string& name = w[2];
  const std::string& password = w[3];
  const std::string& level = w[4];
  if (!is_user_name(name) || !is_plain_value(password) || !is_user_name(level)) return kError;
  // A missing list of names counts as empty, whereas a missing user-sms file below is an error.
  std::string sms_users = read_whole_file(kSmsUsers).value_or("");
  if (count_users(sms_users) >= kMaxSmsUsers) return "MAX_ALLOWED_USERS Reached\n";
  auto user_sms = read_whole_file(kUserSms);
  if (!user_sms) return kError;
  auto hashed = smsgw::hash_password(password);
  if (!hashed) return kError;
  // For bob with level Sender the line is bob^|^hash^|^Sender^|^, and insert_user gives no value
  // if the name is listed.
  auto updated = insert_user(*user_sms, name, name + "^|^" + *hashed + "^|^" + level + "^|^");
  if (!updated) return "ERROR:User Already Exists";
  // The name goes to the end here, while insert_user keeps user-sms sorted.
  std::string names = join_lines(split_lines(sms_users, true)) + name + "^|^\n";
  return install_user_files(*updated, names) ? kSuccess : kError;
}

std::string delete_user(const Words& w) {
  auto user_sms = read_whole_file(kUserSms);
  auto sms_users = read_whole_file(kSmsUsers);
  if (!user_sms || !sms_users) return kError;
  const std::string& name = w[2];
  // remove_user leaves other users alone, so deleting an unknown name still answers with success.
  return install_user_files(remove_user(*user_sms, name), remove_user(*sms_users, name)) ? kSuccess
                                                                                         : kError;
}

}  // namespace

std::string cli_user_handler(Context&, const Words& w) {
  if (verb_is(w, "set")) return w.size() == 5 ? add_user(w) : kError;
  // Answers with the path of the user file, not its content.
  if (verb_is(w, "get")) return kUserSms;
  if (verb_is(w, "del")) return w.size() >= 3 ? delete_user(w) : kError;
  return kError;
}

std::string user_id(Context&, const Words& w) {
  if (!verb_is(w, "get")) return kError;
  // A missing file or key is answered with the error reply.
  return read_kv("/var/run/user_id", "id").value_or(kError);
}

}  // namespace confsh
