// One front-end request asked of msgcore by another daemon (the load
// balancer handing numbers back, the API service handing a send on), over a
// UDP socket that keeps the loopback's errors: a request msgcore never heard
// (no one listening on 20205) is told from one it heard and has not
// answered. The two call for opposite care with the request's job file:
// the first may be asked again or given up, the second is msgcore's to
// take, and asking it again would hand msgcore a file it may have converted
// already.
#pragma once

#include <string>

#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/unique_fd.h"

namespace smsgw::link {

// A fresh socket for asking msgcore; invalid on failure.
UniqueFd frontend_client_socket();

enum class Asked {
  answered,    // the reply is in `reply`
  not_heard,   // msgcore never had the request (not listening, or not sent whole)
  unanswered,  // sent, no reply within the wait: msgcore has it or had it
};

struct FrontendAnswer {
  Asked asked = Asked::not_heard;
  std::string reply;  // the reply text (parse_reply)
};

// Sends the framed request from fd (frontend_client_socket) and awaits the
// reply for at most wait_ms of real time.
FrontendAnswer ask_msgcore(int fd, const FramedRequest& request, int wait_ms);

}  // namespace smsgw::link
