// What a modem driver talks to, held by the test in the place of msgcore
// and the job dispatcher: the model file and msgcore's PID file, the read
// end of the LD FIFO, msgcore's socket, the shared busy flags and the
// dispatcher's encoding segment; then the system logger and the modem
// simulator on the devices. The drivers are the test's to start.
//
//   Scenario s{ScenarioOptions{0.1, false}};
//   DriverPeers peers;
//   modemsim::Client sim;
//   ASSERT_TRUE(start_driver_peers(s, peers, {"/dev/ttyMU1a"}, sim));
//   Process& driver = s.start("modemd", {"/dev/ttyMU1a"});
//   auto line = s.read_line(peers.ld.get());   // "free:0"
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common-quillon/link/shared_memory.h"
#include "common-quillon/unique_fd.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/harness.h"

namespace smsgw::test {

struct DriverPeers {
  UniqueFd core;  // msgcore's socket
  UniqueFd ld;    // the dispatcher's end of the LD FIFO
  std::optional<link::SharedMemory> states, dispatch;
  Process* simulator = nullptr;
};

// Makes and holds all of them and starts the logger and the simulator; true
// once the simulator is ready. A step that fails is reported as a test
// failure and gives false.
bool start_driver_peers(Scenario& s, DriverPeers& peers, const std::vector<std::string>& devices,
                        modemsim::Client& sim);

}  // namespace smsgw::test
