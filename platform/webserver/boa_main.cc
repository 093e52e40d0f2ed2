// boa: the appliance's web server. It renders lighttpd's configuration for
// the root (the web root /var/xscale, the port of /var/config/boa.conf, the
// page gate and the form handler as CGI programs), runs lighttpd in the
// foreground as its child, and keeps what the web server knows of the
// logins: the notices of /var/run/FIFO and the logout markers
// (session_keeper.h).
//
// Signals: SIGTERM or SIGINT stop lighttpd and boa; SIGHUP reads boa.conf
// again and restarts lighttpd on its port (the restart script /sbin/boa_restart
// sends it to the pid of /var/run/boa.pid); SIGUSR2 (sent by inboxd when the
// push of received messages is switched on or off) is taken without harm:
// nothing the web server serves depends on that state, so it is only noted.
// boa ends with status 1 when lighttpd ends on its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common-quillon/appliance_files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/event_loop.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"
#include "platform/webserver/server_config.h"
#include "platform/webserver/session_keeper.h"
#include "web/login_notices.h"

namespace {

using namespace webserver;

inline constexpr const char* kBoaPidFile = "/var/run/boa.pid";

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_reload = 0;
volatile sig_atomic_t g_usr2 = 0;
volatile sig_atomic_t g_child = 0;

void on_signal(int sig) {
  if (sig == SIGTERM || sig == SIGINT) g_stop = 1;
  if (sig == SIGHUP) g_reload = 1;
  if (sig == SIGUSR2) g_usr2 = 1;
  if (sig == SIGCHLD) g_child = 1;
}

struct Options {
  std::string bind = "0.0.0.0";
  std::string lighttpd;
};

void usage(FILE* to) {
  std::fputs(
      "usage: boa [--bind ADDRESS] [--lighttpd PROGRAM]\n"
      "Runs the web server of the appliance: lighttpd on the Port of\n"
      "/var/config/boa.conf serving /var/xscale, with /cgi-bin/formcgi and the page\n"
      "gate; reads the login notices of /var/run/FIFO.\n"
      "  --bind ADDRESS     address to listen on (default 0.0.0.0)\n"
      "  --lighttpd PROGRAM the lighttpd to run (default /usr/sbin/lighttpd, then PATH)\n",
      to);
}

std::string find_lighttpd() {
  if (::access("/usr/sbin/lighttpd", X_OK) == 0) return "/usr/sbin/lighttpd";
  return "lighttpd";
}

void say(const std::string& text) { smsgw::diagnostic("boa: %s\n", text.c_str()); }

// Renders the configuration; false with a message on failure.
bool render(const Options& options) {
  smsgw::Result<std::string> conf = smsgw::read_file(kBoaConf);
  std::optional<int> port = conf ? parse_boa_port(*conf) : std::nullopt;
  if (!port) say("no port in /var/config/boa.conf; using 80");
  smsgw::Result<std::string> tmpl = smsgw::read_file(kConfigTemplate);
  if (!tmpl) {
    say("cannot read " + smsgw::root_path(kConfigTemplate));
    return false;
  }
  ConfigValues v;
  v.root = smsgw::root_dir();
  v.port = port.value_or(kDefaultPort);
  v.bind = options.bind;
  v.bin = smsgw::root_path("/bin");
  for (const char* name : {"SMSGW_ROOT", "SMSGW_TIME_SCALE", "SMSGW_WEB_TRACE", "PATH"})
    if (const char* value = std::getenv(name)) v.environment.emplace_back(name, value);
  std::optional<std::string> text = render_config(*tmpl, v);
  if (!text) {
    say("the root or the environment holds characters lighttpd's configuration cannot carry");
    return false;
  }
  ::mkdir(smsgw::root_path("/var/run/boa").c_str(), 0755);
  if (!smsgw::replace_file(kRenderedConfig, *text)) {
    say("cannot write " + smsgw::root_path(kRenderedConfig));
    return false;
  }
  return true;
}

pid_t start_lighttpd(const Options& options) {
  std::string conf = smsgw::root_path(kRenderedConfig);
  pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execlp(options.lighttpd.c_str(), "lighttpd", "-D", "-f", conf.c_str(), nullptr);
    smsgw::diagnostic("boa: cannot run %s: %s\n", options.lighttpd.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  return pid;
}

void stop_lighttpd(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

smsgw::UniqueFd open_fifo() {
  std::string path = smsgw::root_path(web::kLoginFifo);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0622) != 0) return {};
  }
  // Read and write: the pipe never reads as ended when the last writer goes.
  return smsgw::UniqueFd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if ((a == "--bind" || a == "--lighttpd") && i + 1 < argc) {
      (a == "--bind" ? options.bind : options.lighttpd) = argv[++i];
    } else {
      usage(stderr);
      return 2;
    }
  }
  if (options.lighttpd.empty()) options.lighttpd = find_lighttpd();
  smsgw::set_debug_to_stderr(false);

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR2, SIGCHLD}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  SessionKeeper keeper;
  keeper.start();
  smsgw::UniqueFd fifo = open_fifo();
  if (!fifo) {
    say("cannot open " + smsgw::root_path(web::kLoginFifo) + ": " + std::strerror(errno));
    return 1;
  }
  if (!render(options)) return 1;
  pid_t server = start_lighttpd(options);
  if (server < 0) {
    say("cannot start lighttpd");
    return 1;
  }

  // The restart script finds this server of the root by it.
  (void)smsgw::replace_file(kBoaPidFile, std::to_string(::getpid()) + "\n");
  struct PidFileRemover {
    ~PidFileRemover() { (void)smsgw::remove_file(kBoaPidFile); }
  } remove_pid_file_at_exit;

  smsgw::EventLoop loop;
  loop.watch(fifo.get(), [&](int fd) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) keeper.take_notices({buffer, size_t(n)});
  });
  loop.add_repeating_timer(smsgw::seconds(1), [&] { keeper.check_logged_out(); });
  for (;;) {
    loop.run_once(smsgw::seconds(1));
    if (g_stop) {
      stop_lighttpd(server);
      return 0;
    }
    if (g_usr2) {
      g_usr2 = 0;
      smsgw::debug_log("boa", "main", "SIGUSR2: the push of received messages was switched");
    }
    if (g_reload) {
      g_reload = 0;
      stop_lighttpd(server);
      server = render(options) ? start_lighttpd(options) : -1;
      if (server < 0) return 1;
    }
    if (g_child) {
      g_child = 0;
      int status = 0;
      if (::waitpid(server, &status, WNOHANG) == server) {
        say("lighttpd ended (status " + std::to_string(status) + ")");
        return 1;
      }
    }
  }
}
