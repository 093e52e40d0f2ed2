// The small select() loop that the daemons share. Handlers are called for
// readable descriptors in the order they were watched; signal handlers only
// set flags, which the caller checks between passes.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "common-quillon/time_scale.h"

namespace smsgw {

class EventLoop {
 public:
  using Handler = std::function<void(int fd)>;

  // Calls on_readable(fd) whenever fd is readable. Watching an fd again
  // replaces its handler.
  void watch(int fd, Handler on_readable);
  void unwatch(int fd);

  // One select() pass: waits at most the scaled timeout (forever without
  // one) and runs the handlers of the readable descriptors. Returns the
  // number of handlers run, 0 on timeout, -1 when a signal interrupted.
  int run_once(std::optional<microseconds> nominal_timeout = std::nullopt);

 private:
  struct Watch {
    int fd;
    Handler handler;
  };
  std::vector<Watch> watches_;
};

}  // namespace smsgw
