// The customer's push server of the forwarder scenarios: the recording
// Python server forwarder/tests/push_peer.py, started in a Scenario.
#pragma once

#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace forwarder_test {

// Starts push_peer.py MODE PORT under the root's /var/tmp/peer-PORT and
// waits until it listens.
inline smsgw::test::Process& start_peer(smsgw::test::Scenario& s, const std::string& mode,
                                        int port) {
  std::string dir = s.path("/var/tmp/peer-" + std::to_string(port));
  auto& p = s.start("/usr/bin/python3", {smsgw::test::source_dir() + "/forwarder/tests/push_peer.py",
                                         mode, std::to_string(port), dir});
  EXPECT_TRUE(s.wait_for_file(dir + "/ready"));
  return p;
}

// The raw requests the peer on port has received so far, in order.
inline std::vector<std::string> peer_requests(smsgw::test::Scenario& s, int port) {
  std::vector<std::string> out;
  std::string dir = "/var/tmp/peer-" + std::to_string(port);
  for (int n = 1;; ++n) {
    auto r = s.read_file(dir + "/request-" + std::to_string(n));
    if (!r) return out;
    out.push_back(*r);
  }
}

}  // namespace forwarder_test
