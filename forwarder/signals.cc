// The SIGTERM flag.
#include "forwarder/signals.h"

#include <signal.h>

namespace forwarder {
namespace {

volatile sig_atomic_t g_stop = 0;

void on_sigterm(int) { g_stop = 1; }

}  // namespace

void install_stop_handler() {
  struct sigaction action{};
  action.sa_handler = on_sigterm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() { return g_stop != 0; }

void request_stop() { g_stop = 1; }

}  // namespace forwarder
