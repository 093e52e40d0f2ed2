// One pass of the shared select() loop.
#include "event_loop.h"

#include <sys/select.h>

#include <algorithm>
#include <cerrno>

namespace smsgw {

void EventLoop::watch(int fd, Handler on_readable) {
  for (auto& w : watches_)
    if (w.fd == fd) {
      w.handler = std::move(on_readable);
      return;
    }
  watches_.push_back({fd, std::move(on_readable)});
}

void EventLoop::unwatch(int fd) {
  std::erase_if(watches_, [fd](const Watch& w) { return w.fd == fd; });
}

int EventLoop::run_once(std::optional<microseconds> nominal_timeout) {
  fd_set set;
  FD_ZERO(&set);
  int max_fd = -1;
  for (const auto& w : watches_) {
    FD_SET(w.fd, &set);
    max_fd = std::max(max_fd, w.fd);
  }
  timeval tv{};
  if (nominal_timeout) tv = scaled_timeval(*nominal_timeout);
  int ready = ::select(max_fd + 1, &set, nullptr, nullptr, nominal_timeout ? &tv : nullptr);
  if (ready < 0) return errno == EINTR ? -1 : 0;
  int ran = 0;
  // A handler may unwatch descriptors: walk a snapshot of the ready ones.
  std::vector<Watch> ready_watches;
  for (const auto& w : watches_)
    if (FD_ISSET(w.fd, &set)) ready_watches.push_back(w);
  for (auto& w : ready_watches) {
    w.handler(w.fd);
    ++ran;
  }
  return ran;
}

}  // namespace smsgw
