// Both roads of a log line: syslog(3) on the appliance, datagrams to the
// root's /dev/log elsewhere.
#include "common-quillon/syslog_sink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common-quillon/root_path.h"

namespace smsgw {
namespace {

struct SinkState {
  std::string ident;
  int facility = LOG_USER;
  int fd = -1;
};

SinkState& state() {
  static SinkState s;
  return s;
}

void disconnect() {
  if (state().fd >= 0) ::close(state().fd);
  state().fd = -1;
}

bool connect_root_socket() {
  if (state().fd >= 0) return true;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = root_path("/dev/log");
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  state().fd = fd;
  return true;
}

}  // namespace

std::string format_syslog_datagram(int facility, int priority, std::string_view ident,
                                   std::string_view text, time_t when) {
  int pri = (priority & LOG_PRIMASK) | ((priority & LOG_FACMASK) ? (priority & LOG_FACMASK) : facility);
  tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%h %e %T ", &local);
  std::string out = "<" + std::to_string(pri) + ">" + stamp;
  if (!ident.empty()) {
    out += ident;
    out += ": ";
  }
  out += text;
  return out;
}

void log_open(std::string_view ident, int facility) {
  state().ident = std::string(ident);
  state().facility = facility;
  if (!has_root()) ::openlog(state().ident.c_str(), 0, facility);
}

void log_write(int priority, std::string_view text) {
  if (!has_root()) {
    ::syslog(priority, "%.*s", static_cast<int>(text.size()), text.data());
    return;
  }
  // Like syslog(3), a log that is not open speaks as the program itself.
  std::string_view ident = state().ident;
  if (ident.empty()) ident = program_invocation_short_name;
  std::string line = format_syslog_datagram(state().facility, priority, ident, text, ::time(nullptr));
  // The logger may have been restarted since the last line: retry once on a
  // fresh connection, then drop the line as syslog(3) does.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!connect_root_socket()) return;
    if (::send(state().fd, line.data(), line.size(), MSG_NOSIGNAL) >= 0) return;
    disconnect();
  }
}

void log_close() {
  if (!has_root()) ::closelog();
  disconnect();
  state().ident.clear();
}

}  // namespace smsgw
