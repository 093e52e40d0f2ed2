// pagegate: the page side of the appliance's web server. lighttpd runs it
// as the CGI handler of every "/<page>.html" request; it checks the session
// id that comes first in the query, writes /var/run/tmp_ses_file for the
// request and replaces itself with /bin/pagegen, which prints the page:
//
//   pagegen /var/xscale/<page>.html <p1> <p2> ...   (no shell, no id)
//
// A request without a valid session is sent to the login page. Page runs
// are serialised by a lock on /var/run/.page_lock, held until pagegen ends
// (the descriptor survives the exec), so that every page reads its own
// request's tmp_ses_file. Without /bin/pagegen the template is sent as it is.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common-quillon/appliance_files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"
#include "platform/webserver/gate_rules.h"

namespace {

using namespace webserver;

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int answer(const char* status, const char* text) {
  std::printf("Status: %s\r\nContent-Type: text/plain\r\n\r\n%s\n", status, text);
  return 0;
}

int to_login_page() {
  std::printf("Status: 302 Found\r\nLocation: %s\r\nCache-Control: no-store\r\n\r\n", kLoginPage);
  return 0;
}

// True when the session was announced and is not idle beyond the time-out;
// its last use becomes now. An expired session is ended: its activity file
// and its record go.
bool session_alive(int id) {
  std::string path = smsgw::root_path(activity_path(id));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  smsgw::Result<std::string> text = smsgw::read_file(kSessionTimeoutFile);
  auto limit = smsgw::scaled(parse_session_timeout(text ? *text : ""));
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  auto idle = std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) +
              std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
  if (idle > limit) {
    ::unlink(path.c_str());
    web::empty_file_user(web::kSessionFile, id);
    return false;
  }
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  return true;
}

void send_template(const std::string& template_path) {
  smsgw::Result<std::string> page = smsgw::read_file(template_path);
  if (page) std::fwrite(page->data(), 1, page->size(), stdout);
  std::fflush(stdout);
}

// The page lock, held across the exec and released when the page is done;
// false when another page holds it beyond the bound (a page whose servers
// do not answer), so that this one is not served with another request's
// identity.
bool take_page_lock() {
  int lock = ::open(smsgw::root_path(kPageLock).c_str(), O_RDWR | O_CREAT, 0600);
  if (lock < 0) return false;
  auto give_up = std::chrono::steady_clock::now() + smsgw::scaled(kPageLockWait);
  while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    ::usleep(5000);
  }
  return true;
}

int serve(const PageRequest& request, const std::string& remote, const std::string& user) {
  std::string template_path = std::string(kWebRoot) + "/" + request.page;
  if (!take_page_lock()) return answer("503 Service Unavailable", "The unit is busy; try again.");
  (void)smsgw::replace_file(kRequestSessionFile, build_request_session_file(remote, user));
  std::printf("Content-Type: text/html; charset=ISO-8859-1\r\nCache-Control: no-store\r\n\r\n");
  std::fflush(stdout);
  std::string program = smsgw::root_path("/bin/pagegen");
  std::vector<std::string> args{"pagegen", template_path};
  args.insert(args.end(), request.parameters.begin(), request.parameters.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  smsgw::debug_log("pagegate", "serve", "cannot run " + program + ": sending the template as it is");
  send_template(template_path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts(
        "usage: pagegate   (run by the web server for every /<page>.html request)\n"
        "Checks the session id of QUERY_STRING, writes /var/run/tmp_ses_file and runs\n"
        "/bin/pagegen with the page's template and the parameters after the id.");
    return 0;
  }
  smsgw::set_debug_to_stderr(false);
  std::optional<PageRequest> request = parse_page_request(env("SCRIPT_NAME"), env("QUERY_STRING"));
  if (!request) return answer("400 Bad Request", "Bad request");
  if (!smsgw::file_exists(std::string(kWebRoot) + "/" + request->page))
    return answer("404 Not Found", "Not found");
  std::string remote = env("REMOTE_ADDR");
  if (is_public_page(request->page)) {
    request->parameters.clear();
    return serve(*request, remote, "");
  }
  if (!request->id) return to_login_page();
  std::optional<web::SessInfo> session = session_of(web::read_session_table(), *request->id, remote);
  if (!session || !session_alive(*request->id)) return to_login_page();
  return serve(*request, remote, session->user);
}
