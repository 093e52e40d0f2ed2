// The small select() loop that the daemons share. One pass waits, runs the
// after-wait step (where a daemon acts on the flags its signal handlers
// set), then the timers that have fallen due, earliest first, then the
// handlers of the readable descriptors in the order they were watched.
//
// Timers take nominal durations: the loop scales them by the time scale
// when they are armed, as every other wait of the system is scaled.
#pragma once

#include <sys/select.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common-quillon/time_scale.h"

namespace smsgw {

class EventLoop {
 public:
  using Handler = std::function<void(int fd)>;
  using TimerHandler = std::function<void()>;
  using TimerId = std::uint64_t;
  using Clock = std::chrono::steady_clock;
  // Where the loop reads the time for its timers; a seam for tests.
  using Now = std::function<Clock::time_point()>;

  // How a pass's wait ended.
  enum class Wake { kReady, kTimeout, kInterrupted, kFailed };
  // Runs after every wait, whatever ended it; false skips the timers and
  // handlers of this pass (what was ready stays ready for the next one).
  using AfterWait = std::function<bool(Wake)>;

  EventLoop() = default;
  explicit EventLoop(Now now) : now_(std::move(now)) {}

  void set_after_wait(AfterWait step) { after_wait_ = std::move(step); }

  // Calls on_readable(fd) whenever fd is readable. Watching an fd again
  // replaces its handler.
  void watch(int fd, Handler on_readable);
  void unwatch(int fd);

  // Calls on_due once, the scaled delay from now. Ids are never reused.
  TimerId add_timer(microseconds nominal_delay, TimerHandler on_due);
  // Calls on_due once at a moment of the loop's clock: for a deadline that
  // was already scaled when it was set.
  TimerId add_timer_at(Clock::time_point due, TimerHandler on_due);
  // Calls on_due every scaled interval from now until cancelled. A pass that
  // comes late runs it once and counts the next interval from then, so a
  // stalled loop never catches up in a burst.
  TimerId add_repeating_timer(microseconds nominal_interval, TimerHandler on_due);
  // Disarms a timer; false when it had already fired (one-shot) or was
  // cancelled. Safe from inside any handler, the timer's own included.
  bool cancel_timer(TimerId id);
  // The real (scaled) time until the earliest timer falls due, 0 when one
  // is due now; nothing without an armed timer.
  std::optional<microseconds> time_to_next_timer() const;

  // One select() pass: waits at most the scaled timeout (forever without
  // one), or less when a timer falls due sooner; runs the after-wait step,
  // the due timers, then the handlers of the readable descriptors. Returns
  // the number of timers and handlers run (0 on timeout or a failed wait),
  // -1 when a signal interrupted the wait.
  int run_once(std::optional<microseconds> nominal_timeout = std::nullopt);

 private:
  struct Watch {
    int fd;
    Handler handler;
  };
  struct Timer {
    TimerId id;
    Clock::time_point due;
    microseconds interval;  // zero for a one-shot timer
    TimerHandler handler;
  };
  TimerId arm(Clock::time_point due, microseconds interval, TimerHandler on_due);
  int run_readable(const fd_set& ready);
  int run_due_timers();

  Now now_ = [] { return Clock::now(); };
  AfterWait after_wait_;
  std::vector<Watch> watches_;
  std::vector<Timer> timers_;
  TimerId next_timer_id_ = 1;
};

}  // namespace smsgw
