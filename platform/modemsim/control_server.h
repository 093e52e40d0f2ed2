// The control socket of the simulator: a Unix stream socket under the root
// where each connection carries one request line and gets one answer
// (README.md lists the requests). The requests act on the units, one per
// simulated modem.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/event_loop.h"
#include "platform/modemsim/modem.h"
#include "platform/modemsim/pty_port.h"
#include "common-quillon/unique_fd.h"

namespace smsgw::modemsim {

// One simulated modem and its pty.
struct Unit {
  Modem modem;
  std::unique_ptr<PtyPort> port;
};

// Hands the texts that went out of any unit to the units whose own number
// they were sent to (digits compared, a leading "+" ignored), as incoming
// messages of the moment.
void route_network_messages(std::vector<std::unique_ptr<Unit>>& units, Clock::time_point now);

// Carries out one request line on the units at time now; returns the whole
// answer ("OK..." or "ERROR ...", lines ending in LF).
std::string handle_control_request(std::string_view line, std::vector<std::unique_ptr<Unit>>& units,
                                   Clock::time_point now);

class ControlServer {
 public:
  // Binds the socket at the appliance path (below the root); false, with
  // error set, when that fails.
  bool start(const std::string& appliance_path, EventLoop& loop,
             std::vector<std::unique_ptr<Unit>>& units, std::string& error);
  ~ControlServer();

 private:
  struct Connection {
    UniqueFd fd;
    std::string request;
  };
  void accept_one();
  void read_from(int fd);

  EventLoop* loop_ = nullptr;
  std::vector<std::unique_ptr<Unit>>* units_ = nullptr;
  UniqueFd listener_;
  std::string path_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace smsgw::modemsim
