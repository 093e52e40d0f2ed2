// Debug lines for developers, apart from the activity logs.
#include "common-quillon/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common-quillon/syslog_sink.h"

namespace smsgw {
namespace {
// Each debug line is built once, then goes to standard error while this flag is on and to the
// system log either way; diagnostics use neither the prefix nor the flag.
bool to_stderr = true;
}

void debug_log(std::string_view module, std::string_view function, std::string_view text) {
  std::string line = "debug: ";
  line.append(module).append(":").append(function).append(": ").append(text);
  if (to_stderr) std::fprintf(stderr, "%s\n", line.c_str());
  log_write(LOG_DEBUG, line);
}

void diagnostic(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Adds no newline, unlike debug_log.
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void set_debug_to_stderr(bool on) { to_stderr = on; }

}  // namespace smsgw
