// Scaled waits: the only code that turns nominal pauses into real ones.
#include "common-quillon/time_scale.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace smsgw {
namespace {

// Multiplies nominal durations by one factor and hands the results to nanosleep, timeval users and
// setitimer. The factor is read from the environment at first use and kept in a function-local
// static, so a later change of the variable has no effect until the reload function overwrites it.
// The sleeping and timer functions get their durations through scaled(), which cuts off fractions
// of a microsecond.
double read_scale() {
  const char* env = std::getenv("SMSGW_TIME_SCALE");
  if (!env || !*env) return 1.0;
  char* end = nullptr;
  double value = std::strtod(env, &end);
  // The whole text must be a number: "0.5x" leaves end at the x and gives 1.
  return (end && *end == '\0' && value > 0) ? value : 1.0;
}

double& scale_storage() {
  static double scale = read_scale();
  return scale;
}

}  // namespace

double time_scale() { return scale_storage(); }

microseconds scaled(microseconds nominal) {
  return microseconds(static_cast<long long>(nominal.count() * time_scale()));
}

bool scaled_sleep(microseconds nominal) {
  auto us = scaled(nominal).count();
  if (us <= 0) return true;
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  return nanosleep(&ts, nullptr) == 0;
}

timeval scaled_timeval(microseconds nominal) {
  auto us = scaled(nominal).count();
  // A negative timeval would be rejected by select() and setitimer(), so it becomes zero.
  if (us < 0) us = 0;
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

int scaled_alarm(microseconds value, microseconds interval) {
  itimerval timer{};
  timer.it_value = scaled_timeval(value);
  timer.it_interval = scaled_timeval(interval);
  // A non-zero nominal value must not vanish into "disarm" at a tiny scale.
  if (value.count() > 0 && timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0)
    timer.it_value.tv_usec = 1;
  if (interval.count() > 0 && timer.it_interval.tv_sec == 0 && timer.it_interval.tv_usec == 0)
    timer.it_interval.tv_usec = 1;
  return setitimer(ITIMER_REAL, &timer, nullptr);
}

void reload_time_scale_for_tests() { scale_storage() = read_scale(); }

}  // namespace smsgw
