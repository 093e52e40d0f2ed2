// Debug lines: on standard error and in the system log at DEBUG, each
// beginning "debug: <module>:<function>: ". They belong to no user log.
#pragma once

#include <string_view>

namespace smsgw {

// Writes "debug: module:function: text" to stderr and the system log.
void debug_log(std::string_view module, std::string_view function, std::string_view text);

// Silences the stderr copy (for benchmarks); the syslog copy stays.
void set_debug_to_stderr(bool on);

}  // namespace smsgw
