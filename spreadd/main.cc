// spreadd, the load balancer of a master unit: hands jobs that the master's
// own modems cannot keep up with to the least loaded of up to four slave
// units. See README.md for its files and messages.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include "common-quillon/daemon_arguments.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/link/shared_memory.h"
#include "common-quillon/parsing.h"
#include "common-quillon/root_path.h"
#include "common-quillon/syslog_sink.h"
#include "common-quillon/time_scale.h"
#include "spreadd/balancer.h"
#include "spreadd/lb_config.h"
#include "spreadd/lb_log.h"
#include "spreadd/master_load.h"
#include "spreadd/status_files.h"

namespace {

const char* kUsage =
    "usage: spreadd\n"
    "The load balancer of a master unit. Reads /var/config/lb_conf (the master\n"
    "line, then up to four slave lines), and while the unit's queue of pending\n"
    "jobs outgrows its ready modems takes jobs from msgcore (UDP 20207/20208)\n"
    "and sends them to the least loaded slave's send interface. SIGUSR1 applies\n"
    "/var/tmp/lb_mod_conf; SIGTERM stops it. Paths are below $SMSGW_ROOT.\n";

void on_stop(int) { spreadd::g_stop = 1; }
void on_reload(int) { spreadd::g_reload = 1; }

void install_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = on_reload;
  ::sigaction(SIGUSR1, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Ends a start that cannot go on: a debug line and a message on stderr.
int fail_start(const std::string& why) {
  spreadd::lb_debug("spreadd: " + why);
  smsgw::diagnostic("spreadd: %s\n", why.c_str());
  return 1;
}

// The modem count of a master: 8 or 4 by the model, 1 when the model file is
// missing; nothing for another model.
std::optional<int> modem_count() {
  if (get_file_size("/var/run/model-no") == 0 &&
      ::access(smsgw::root_path("/var/run/model-no").c_str(), F_OK) != 0)
    return 1;
  char model[64] = {};
  detect_model_no(model, sizeof model);
  return spreadd::balancer_modem_count(model);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto status = smsgw::refuse_arguments(argc, argv, kUsage)) return *status;
  smsgw::log_open("lb", LOG_LOCAL0);
  spreadd::lb_debug("Starting load balancer...\n");
  install_handlers();

  spreadd::LoadTable table;
  spreadd::ConfigRead config = spreadd::lb_read_config(table);
  for (const auto& note : config.notes) spreadd::lb_debug(note + "\n");
  if (config.result < 0)
    return fail_start(std::to_string(__LINE__) + ": main: Ending load balancer...");

  spreadd::write_status_files(table);
  smsgw::UniqueFd socket = smsgw::udp_bind(smsgw::link::kLoadBalancerPort);
  if (!socket) return fail_start("cannot bind 127.0.0.1:20208: " + std::string(std::strerror(errno)));
  (void)smsgw::scaled_sleep(smsgw::seconds(5));

  auto count = modem_count();
  if (!count)
    return fail_start(std::to_string(__LINE__) +
                      ": main: Unable to Open /var/run/model-no file; Ending load balancer...");
  auto busy = smsgw::link::SharedMemory::attach(smsgw::link::kBusyFlagsKey,
                                                static_cast<size_t>(*count), 0, true);
  if (!busy) return fail_start("cannot attach the modems' shared memory (key 99)");

  spreadd::Balancer balancer(std::move(table), *count, std::move(socket), std::move(busy));
  balancer.take_over_job_in_hand();
  while (!spreadd::g_stop) {
    if (spreadd::g_reload) {
      spreadd::g_reload = 0;
      if (!balancer.reload()) {
        spreadd::lb_debug("Ending load balancer...\n");
        balancer.stop();
        return 0;
      }
    }
    balancer.run_pass();
  }
  balancer.stop();
  spreadd::lb_debug("Received SIGTERM Signal\nEnding load balancer...\n");
  return 0;
}
