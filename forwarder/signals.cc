// The SIGTERM flag.
#include "forwarder/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace forwarder {
namespace {

// Keeps the stop flag and the wake-up pipe that the SIGTERM handler shares with the rest of the
// process.
volatile sig_atomic_t g_stop = 0;
int g_pipe[2] = {-1, -1};

void on_sigterm(int) {
  // The write may change errno, which the interrupted code may be about to read.
  int saved = errno;
  g_stop = 1;
  if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], "x", 1);
  errno = saved;
}

}  // namespace

int stop_fd() { return g_pipe[0]; }

void install_stop_handler() {
  // Non-blocking, so a full pipe cannot hang the handler.
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction action{};
  action.sa_handler = on_sigterm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() { return g_stop != 0; }

void request_stop() { g_stop = 1; }

}  // namespace forwarder
