// Asking msgcore from another daemon.
#include "common-quillon/link/frontend_client.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common-quillon/datagram.h"

namespace smsgw::link {

UniqueFd frontend_client_socket() {
  UniqueFd fd = udp_socket();
  if (fd && !keep_send_errors(fd.get())) fd.reset();
  return fd;
}

FrontendAnswer ask_msgcore(int fd, const FramedRequest& request, int wait_ms) {
  FrontendAnswer out;
  // Both datagrams in one call: a sender killed in between would leave
  // msgcore a header whose text never comes.
  if (!udp_send_pair_to(fd, kFrontendPort, request.header, request.text) || found_no_listener(fd))
    return out;
  // A signal cuts the wait short; it goes on for what is left of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
  } while (n < 0 && errno == EINTR);
  if (n > 0 && (p.revents & POLLIN))
    if (auto reply = receive_datagram(fd, kReplyReceiveSize)) {
      out.asked = Asked::answered;
      out.reply = parse_reply(reply->bytes);
      return out;
    }
  out.asked = found_no_listener(fd) ? Asked::not_heard : Asked::unanswered;
  return out;
}

}  // namespace smsgw::link
