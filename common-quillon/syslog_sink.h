// The system log, as every program of the appliance writes it. Without a
// root the lines go through syslog(3). With SMSGW_ROOT set they go as the
// same RFC 3164 datagrams, "<PRI>Mmm dd hh:mm:ss ident: text", to the Unix
// socket $SMSGW_ROOT/dev/log, where the root's own system logger files them.
#pragma once

#include <syslog.h>

#include <string>
#include <string_view>

namespace smsgw {

// openlog(ident, 0, facility): later lines carry this identity and facility.
void log_open(std::string_view ident, int facility);

// One line at the given priority (LOG_INFO, LOG_DEBUG, ...), with the
// identity and facility of the last log_open().
void log_write(int priority, std::string_view text);

// closelog(): the identity is forgotten until the next log_open().
void log_close();

// The datagram that log_write() sends with a root: pure, for tests.
std::string format_syslog_datagram(int facility, int priority, std::string_view ident,
                                   std::string_view text, time_t when);

}  // namespace smsgw
