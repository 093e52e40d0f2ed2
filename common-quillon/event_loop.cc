// One pass of the shared select() loop and its timers.
#include "common-quillon/event_loop.h"

#include <algorithm>
#include <cerrno>

namespace smsgw {
namespace {

// A scaled duration that is not zero: an armed timer must not turn into
// one that is due on every pass at a tiny scale.
microseconds scaled_at_least_1us(microseconds nominal) {
  if (nominal.count() <= 0) return microseconds(0);
  return std::max(scaled(nominal), microseconds(1));
}

}  // namespace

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

EventLoop::TimerId EventLoop::arm(Clock::time_point due, microseconds interval,
                                  TimerHandler on_due) {
  TimerId id = next_timer_id_++;
  timers_.push_back({id, due, interval, std::move(on_due)});
  return id;
}

EventLoop::TimerId EventLoop::add_timer(microseconds nominal_delay, TimerHandler on_due) {
  return arm(now_() + scaled_at_least_1us(nominal_delay), microseconds(0), std::move(on_due));
}

EventLoop::TimerId EventLoop::add_timer_at(Clock::time_point due, TimerHandler on_due) {
  return arm(due, microseconds(0), std::move(on_due));
}

EventLoop::TimerId EventLoop::add_repeating_timer(microseconds nominal_interval,
                                                  TimerHandler on_due) {
  microseconds interval = std::max(scaled_at_least_1us(nominal_interval), microseconds(1));
  return arm(now_() + interval, interval, std::move(on_due));
}

bool EventLoop::cancel_timer(TimerId id) {
  return std::erase_if(timers_, [id](const Timer& t) { return t.id == id; }) > 0;
}

std::optional<microseconds> EventLoop::time_to_next_timer() const {
  if (timers_.empty()) return std::nullopt;
  auto earliest = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
  auto left = std::chrono::ceil<microseconds>(earliest->due - now_());
  return std::max(left, microseconds(0));
}

int EventLoop::run_once(std::optional<microseconds> nominal_timeout) {
  fd_set set;
  FD_ZERO(&set);
  int max_fd = -1;
  for (const auto& w : watches_) {
    FD_SET(w.fd, &set);
    max_fd = std::max(max_fd, w.fd);
  }
  std::optional<timeval> wait;
  if (nominal_timeout) wait = scaled_timeval(*nominal_timeout);
  if (auto timer = time_to_next_timer()) {
    // Already scaled: converted as it stands.
    timeval sooner{static_cast<time_t>(timer->count() / 1000000),
                   static_cast<suseconds_t>(timer->count() % 1000000)};
    if (!wait || timercmp(&sooner, &*wait, <)) wait = sooner;
  }
  int ready = ::select(max_fd + 1, &set, nullptr, nullptr, wait ? &*wait : nullptr);
  Wake wake = ready > 0 ? Wake::kReady : ready == 0 ? Wake::kTimeout
                                                    : errno == EINTR ? Wake::kInterrupted
                                                                     : Wake::kFailed;
  bool go_on = !after_wait_ || after_wait_(wake);
  int ran = go_on ? run_due_timers() : 0;
  if (go_on && ready > 0) ran += run_readable(set);
  return wake == Wake::kInterrupted ? -1 : ran;
}

int EventLoop::run_readable(const fd_set& ready) {
  // A handler may unwatch or rewatch descriptors: walk the ready ones and
  // call each by its watch as it stands now, skipping those gone.
  std::vector<int> ready_fds;
  for (const auto& w : watches_)
    if (FD_ISSET(w.fd, &ready)) ready_fds.push_back(w.fd);
  int ran = 0;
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

int EventLoop::run_due_timers() {
  // The timers due at this moment, earliest first; those armed by their
  // handlers wait for a later pass.
  Clock::time_point now = now_();
  std::vector<std::pair<Clock::time_point, TimerId>> due;
  for (const auto& t : timers_)
    if (t.due <= now) due.emplace_back(t.due, t.id);
  std::sort(due.begin(), due.end());
  int ran = 0;
  for (const auto& [when, id] : due) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [wanted = id](const Timer& t) { return t.id == wanted; });
    if (it == timers_.end()) continue;  // cancelled by an earlier handler
    TimerHandler handler = it->handler;
    if (it->interval.count() > 0) {
      it->due += it->interval;
      if (it->due <= now) it->due = now + it->interval;
    } else {
      timers_.erase(it);
    }
    handler();
    ++ran;
  }
  return ran;
}

}  // namespace smsgw
