// Debug lines: on standard error and in the system log at DEBUG, each
// beginning "debug: <module>:<function>: ". They belong to no user log.
// Diagnostics: what a program says on standard error to whoever runs it (a
// bad start, a refused request, a failed call); every program's go through
// diagnostic(), so they have one place.
#pragma once

#include <string_view>

namespace smsgw {

// Writes "debug: module:function: text" to stderr and the system log.
void debug_log(std::string_view module, std::string_view function, std::string_view text);

// Writes a printf-style diagnostic to standard error, as it is given.
[[gnu::format(printf, 1, 2)]] void diagnostic(const char* format, ...);

// Silences the stderr copy (for benchmarks); the syslog copy stays.
void set_debug_to_stderr(bool on);

}  // namespace smsgw
