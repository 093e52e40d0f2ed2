// modemsim: simulated GSM modems on pseudo-terminals, steered through a
// control socket. One select loop serves every modem's pty, the control
// socket and a self-pipe that the signal handlers write to.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/modemsim/control_server.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/event_loop.h"
#include "common-quillon/parsing.h"
#include "platform/modemsim/profiles.h"
#include "platform/modemsim/simulator_options.h"
#include "common-quillon/time_scale.h"

using namespace smsgw;
using namespace smsgw::modemsim;

namespace {

volatile sig_atomic_t stop_requested = 0;
int wake_pipe[2] = {-1, -1};

void on_stop(int) {
  stop_requested = 1;
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_pipe[1], &byte, 1);
  }
}

bool install_signals() {
  if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  struct sigaction action{};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

// Moves what each modem wrote into its pty queue and writes what is due.
void pump(Unit& unit, Clock::time_point now) {
  unit.modem.tick(now);
  if (unit.modem.take_drop_request()) unit.port->drop_queue();
  unit.port->queue(unit.modem.take_output());
  unit.port->flush(now);
}

// The nominal time until the next thing any unit has to do; nothing when
// only input can wake the simulator.
std::optional<microseconds> next_wait(const std::vector<std::unique_ptr<Unit>>& units,
                                      Clock::time_point now) {
  std::optional<Clock::time_point> next;
  for (const auto& unit : units) {
    for (auto t : {unit->modem.next_event(), unit->port->next_due()})
      if (t && (!next || *t < *next)) next = t;
  }
  if (!next) return std::nullopt;
  auto real = std::chrono::duration_cast<microseconds>(*next - now);
  if (real.count() <= 0) return microseconds(0);
  // The loop scales what it is given; hand it the nominal time.
  return microseconds(static_cast<long long>(static_cast<double>(real.count()) / time_scale()) + 1);
}

int run(const SimulatorOptions& options) {
  const Profile& profile = *find_profile(options.profile);
  if (!install_signals()) {
    std::perror("modemsim: pipe");
    return 1;
  }
  std::vector<std::unique_ptr<Unit>> units;
  EventLoop loop;
  Clock::time_point start = Clock::now();
  for (const auto& device : devices_to_serve(options, get_modem_count())) {
    std::string error;
    auto port = PtyPort::open(device, error);
    if (!port) {
      smsgw::diagnostic("modemsim: %s\n", error.c_str());
      return 1;
    }
    auto unit = std::make_unique<Unit>(Unit{Modem(profile, !options.no_sim), std::move(port)});
    size_t k = units.size();
    if (k < options.numbers.size()) unit->modem.set_number(options.numbers[k]);
    unit->modem.power_up(start);
    Unit* raw = unit.get();
    loop.watch(raw->port->fd(), [raw](int) { raw->modem.feed(raw->port->read_available(), Clock::now()); });
    units.push_back(std::move(unit));
  }
  ControlServer control;
  std::string error;
  if (!control.start(options.control, loop, units, error)) {
    smsgw::diagnostic("modemsim: %s\n", error.c_str());
    return 1;
  }
  loop.watch(wake_pipe[0], [](int fd) {
    char drain[64];
    while (::read(fd, drain, sizeof drain) > 0) {
    }
  });
  for (const auto& unit : units)
    smsgw::diagnostic("modemsim: modem on %s\n", unit->port->device().c_str());
  while (!stop_requested) {
    Clock::time_point now = Clock::now();
    route_network_messages(units, now);
    for (auto& unit : units) pump(*unit, now);
    loop.run_once(next_wait(units, Clock::now()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = parse_simulator_options(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    smsgw::diagnostic("modemsim: %s\n%s", error.c_str(), kUsage);
    return 1;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return run(*options);
}
