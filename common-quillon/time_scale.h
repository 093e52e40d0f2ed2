// The one clock of the system's waits. Every sleep, time-out and timer
// interval is a nominal duration multiplied by SMSGW_TIME_SCALE (default 1),
// so that tests run the real code paths at a fraction of the real pauses.
#pragma once

#include <sys/time.h>

#include <chrono>

namespace smsgw {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The factor read once from SMSGW_TIME_SCALE; values that are not positive
// numbers give 1.
double time_scale();

// A nominal duration as it is to be waited.
microseconds scaled(microseconds nominal);

// Sleeps for the scaled duration. Returns true when the whole time passed,
// false when a signal cut the sleep short (like sleep(3), so that a daemon's
// flags set by its handlers are seen at once).
bool scaled_sleep(microseconds nominal);

// The scaled duration as the struct select() and setitimer() take.
timeval scaled_timeval(microseconds nominal);

// setitimer(ITIMER_REAL) with a scaled value and interval.
int scaled_alarm(microseconds value, microseconds interval);

// Re-reads SMSGW_TIME_SCALE; for tests.
void reload_time_scale_for_tests();

}  // namespace smsgw
