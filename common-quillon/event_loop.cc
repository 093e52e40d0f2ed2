// One pass of the shared select() loop.
#include "common-quillon/event_loop.h"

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
  // A handler may unwatch or rewatch descriptors: walk the ready ones and
  // call each by its watch as it stands now, skipping those gone.
  std::vector<int> ready_fds;
  for (const auto& w : watches_)
    if (FD_ISSET(w.fd, &set)) ready_fds.push_back(w.fd);
  for (int fd : ready_fds) {
    auto it = std::find_if(watches_.begin(), watches_.end(),
                           [fd](const Watch& w) { return w.fd == fd; });
    if (it == watches_.end()) continue;
    Handler handler = it->handler;  // the call may change watches_
    handler(fd);
    ++ran;
  }
  return ran;
}

}  // namespace smsgw
