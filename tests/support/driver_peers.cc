// Setting up what a lone modem driver talks to.
#include "tests/support/driver_peers.h"

#include <gtest/gtest.h>

#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/link/pid_file.h"

namespace smsgw::test {

// Builds a driver's surroundings in order: the files first, then the endpoints the test holds,
// then the logger and the simulator. Each failing step reports one test failure and returns false
// at once; whatever was stored in peers by then stays there for the caller.
bool start_driver_peers(Scenario& s, DriverPeers& peers, const std::vector<std::string>& devices,
                        modemsim::Client& sim) {
  if (!s.write_file("/var/run/model-no", "MX-4GSM\n") || !link::create_pid_file()) {
    ADD_FAILURE() << "the model file or msgcore's PID file could not be written";
    return false;
  }
  // When the FIFO cannot be made, a fresh peers.ld stays empty, and the check below reports it.
  if (s.make_fifo(link::kLdFifoPath)) peers.ld = s.open_fifo_reader(link::kLdFifoPath);
  peers.core = s.unix_listen(link::kMsgcoreSocketPath);
  peers.states = link::create_busy_flags(4);
  peers.dispatch = link::create_dispatcher_encoding();
  if (!peers.ld || !peers.core || !peers.states || !peers.dispatch) {
    ADD_FAILURE() << "the LD FIFO, msgcore's socket or the shared segments could not be made";
    return false;
  }
  s.start_syslog();
  peers.simulator = &s.start("modemsim", devices);
  if (!sim.wait_ready()) {
    ADD_FAILURE() << "the modem simulator did not come up\n" << peers.simulator->stderr_text();
    return false;
  }
  return true;
}

}  // namespace smsgw::test
