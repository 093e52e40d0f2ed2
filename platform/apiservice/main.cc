// apiservice: the unit's send interface for other systems. HTTP on api-port
// and line requests on tcp-port of /var/config/api.conf (each while its
// status is "enable"): sending messages, reading their status, pulling
// received messages, and the "/sendmsg?" line of a master's load balancer.
// See README.md.
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "common-quillon/daemon_arguments.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/syslog_sink.h"
#include "platform/apiservice/api_config.h"
#include "platform/apiservice/service.h"
#include "platform/apiservice/submit.h"

namespace {

// Starts the daemon and runs its loop until a stop signal. main reads the settings, opens a
// listener for the enabled ports and hands the listeners over to a Service, whose run_once it then
// repeats. A bad setting, a port that cannot be opened or no enabled port ends the process with 1
// and a diagnostic. The signal handler only sets g_stop, which is tested between rounds.
const char* kUsage =
    "usage: apiservice\n"
    "The send interface of the unit: HTTP on api-port and line requests on\n"
    "tcp-port of /var/config/api.conf, while api-status and tcp-status are\n"
    "\"enable\". Requests: send, status, count, recv (see README.md), and the\n"
    "\"/sendmsg?\" line of a master unit. SIGTERM stops it. Paths are below\n"
    "$SMSGW_ROOT.\n";

volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

smsgw::UniqueFd listen_on(uint16_t port) {
  smsgw::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  // Without SO_REUSEADDR a restart could fail to bind while connections of the previous run are
  // still in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 128) != 0)
    return {};
  return fd;
}

int fail_start(const std::string& why) {
  smsgw::diagnostic("apiservice: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = smsgw::refuse_arguments(argc, argv, kUsage)) return *status;
  smsgw::log_open("apiservice", LOG_LOCAL0);
  std::string why;
  auto config = apiservice::read_api_config(&why);
  if (!config) return fail_start(why);

  // Runs before a listener exists, so no request of this process is handing over a job meanwhile.
  apiservice::remove_unhanded_job_files();

  std::vector<apiservice::Listener> listeners;
  for (const auto& setting : {config->http, config->tcp}) {
    if (!setting.enabled) continue;
    // One listener serves both settings when they name the same port, since a second bind would
    // fail. Service tells HTTP from lines by a connection's first byte, not by its port.
    if (!listeners.empty() && listeners.front().port == setting.port) continue;
    auto fd = listen_on(setting.port);
    if (!fd)
      return fail_start("cannot listen on port " + std::to_string(setting.port) + ": " +
                        std::strerror(errno));
    listeners.push_back(apiservice::Listener{std::move(fd), setting.port});
  }
  if (listeners.empty())
    return fail_start("neither api-status nor tcp-status of /var/config/api.conf is \"enable\"");

  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  // A write to a closed connection then fails with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  apiservice::Service service(std::move(listeners));
  if (!service.start()) return fail_start("cannot start the HTTP server library");
  while (!g_stop) service.run_once();
  return 0;
}
