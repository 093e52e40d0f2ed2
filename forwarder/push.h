// One push of a batch to the customer's server, as a small state machine:
//
//   resolve -> open -> bind -> connect -> write -> await answer -> done
//
// Each step does its I/O and says whether it worked; next_step() is the one
// rule for what follows (the next step, or done on a failure) and enter()
// the one place where the state changes. What happened on the way is kept
// as a list of happenings, in order, for the log (push_report.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common-quillon/unique_fd.h"
#include "forwarder/push_report.h"
#include "forwarder/tcp_client.h"

namespace forwarder {

enum class PushStep { kResolve, kOpen, kBind, kConnect, kWrite, kAwaitAnswer, kDone };

// The step after `step`: its successor when it worked, done when not.
PushStep next_step(PushStep step, bool worked);

struct PushTarget {
  bool http = true;
  std::string hostname;
  std::string port;  // as configured; must be a decimal port number
};

struct PushEvent {
  Happening happening;
  std::string detail;  // the non-HTTP text, status text or reply
};

struct PushOutcome {
  bool delivered = false;  // the server said OK
  bool answered = false;   // the server answered (even if it refused)
  std::vector<PushEvent> events;
};

class Push {
 public:
  // bytes: the whole request (HTTP) or message (TCP).
  Push(PushTarget target, std::string bytes);
  PushOutcome run();

 private:
  bool perform(PushStep step);
  void enter(PushStep next);
  bool resolve();
  bool open();
  bool bind();
  bool connect();
  bool write();
  bool await_http_answer();
  bool await_tcp_answer();
  void happened(Happening h, std::string detail = {});

  PushTarget target_;
  std::string bytes_;
  PushStep step_ = PushStep::kResolve;
  std::optional<ServerEndpoint> endpoint_;
  smsgw::UniqueFd socket_;
  PushOutcome outcome_;
};

}  // namespace forwarder
