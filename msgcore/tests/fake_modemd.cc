// A stand-in modem driver for supervision scenarios: writes its pid record
// as a driver does at its start, notes the start in
// /var/run/fake-modemd.log ("<device> <pid>" a line) and waits for SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "common-quillon/link/pid_file.h"
#include "common-quillon/parsing.h"
#include "common-quillon/root_path.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_term(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: modemd DEVICE\n");
    return 2;
  }
  struct sigaction sa {};
  sa.sa_handler = on_term;
  ::sigaction(SIGTERM, &sa, nullptr);
  int slot = tty_to_modem_index(argv[1]);
  (void)smsgw::link::write_pid_record(slot, argv[1], ::getpid());
  {
    std::ofstream log(smsgw::root_path("/var/run/fake-modemd.log"), std::ios::app);
    log << argv[1] << " " << ::getpid() << "\n";
  }
  while (!g_stop) ::pause();
  return 0;
}
