// The login procedure of the entry page's form.
#include "web/login_procedure.h"

#include <syslog.h>

#include "common-quillon/appliance_files.h"
#include "common-quillon/process_runner.h"
#include "common-quillon/syslog_sink.h"
#include "web/login_notices.h"
#include "web/login_rules.h"
#include "web/session_id.h"
#include "web/session_table.h"

namespace web {

namespace {

// Checks the posted name and password and, when they match, records a session under a fresh id.
// login_procedure first settles the Path, then gets the id, then calls update_session_file_user,
// whose outcome picks the alert. A successful branch ends in land and the others in
// back_to_login_page, so the entry page is rewritten either way. Results go back to the form
// handler through the message and target of the FormRun.
enum class Path { administrator, user, failed };

// A typed name as a log line may hold it: control characters become "?",
// so that no name can start a forged line.
std::string loggable(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

void log_lines(std::initializer_list<std::string> lines) {
  smsgw::log_open("boa", LOG_LOCAL0);
  for (const std::string& line : lines) smsgw::log_write(LOG_INFO, line);
  smsgw::log_close();
}

// A fresh id that no session holds.
std::optional<int> fresh_id() {
  for (int tries = 0; tries < 8; ++tries) {
    std::optional<int> id = randomnumber_id();
    // A failed randomnumber_id ends the search at once with nothing; only an id already in use
    // leads to another try, eight at most.
    if (!id || check_userid(*id) != 1) return id;
  }
  return std::nullopt;
}

void land(FormRun& run, std::string_view page, int id) {
  (void)write_user_id(id);
  // Set before the entry page is rewritten, so that the browser and the entry page name the same
  // target, for id 57 "home.html?57".
  run.fields.target = std::string(page) + "?" + std::to_string(id);
  update_fifo_file(id, kNoticeLogin);
  replace_url_in_index_html(run.fields.target);
}

void back_to_login_page() {
  replace_url_in_index_html("login.html");
  (void)smsgw::replace_file(kLoginFailedFlag, "");
}

void failed_login(FormRun& run) {
  const FormFields& f = run.fields;
  run.message = ":Authentication Failed, Relogin";
  // This name matched no account and can hold whatever was typed, so it is filtered before it is
  // logged.
  log_lines({"system: [" + loggable(f.user_name) + "] : Invalid Login"});
  back_to_login_page();
  // Started without a shell; the password is not among the arguments.
  smsgw::start_program({kMailScript, "Invalid_Web_Login", run.remote_addr, f.user_name});
}

}  // namespace

void login_procedure(FormRun& run) {
  const FormFields& f = run.fields;
  Path path = Path::failed;
  // The administrator account is asked first, so a web user with the same name and password is
  // treated as the administrator.
  if (authenticate_user(f.user_name, f.password) == 1)
    path = Path::administrator;
  else if (configured_user_level(f.user_name, f.password) != 0)
    path = Path::user;
  if (path == Path::failed) return failed_login(run);

  // Fetched before the session is recorded: when no id can be had, the session table has not been
  // touched.
  std::optional<int> id = fresh_id();
  if (!id) {
    run.message = ":Login is not possible now, try again.";
    return back_to_login_page();
  }
  LoginRecordResult r =
      update_session_file_user(kSessionFile, run.remote_addr, f.user_name, 0, *id);
  const std::string name = f.user_name;

  if (path == Path::administrator) {
    if (r.outcome == kLoginReplaced && r.displaced) {
      run.message = ":" + name + " from " + r.displaced->ip + " will be logged out.";
      log_lines({"system: [" + name + "] : Logged out"});
    } else if (r.outcome == kLoginTableFull && r.displaced) {
      run.message = ":User " + r.displaced->user + " from " + r.displaced->ip + " will be logged out.";
      log_lines({"system: [" + r.displaced->user + "] : Logged out",
                 "system: [" + name + "] : Logged in"});
    }
    land(run, "home.html", *id);
    if (r.outcome == kLoginTableFull && r.displaced)
      (void)smsgw::replace_file(kLoggedOutFile, std::to_string(r.displaced->id) + "\n");
    return;
  }
  // For a web user a full table ends the login: land is not called, so no id is stored and no
  // login notice goes out.
  if (r.outcome == kLoginTableFull) {
    run.message = ":Max users have logged in.";
    return back_to_login_page();
  }
  // Web users of either level land on the send page.
  land(run, "smsSend.html", *id);
}

}  // namespace web
