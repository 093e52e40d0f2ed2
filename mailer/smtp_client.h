// Carrying an SmtpSession over one TCP connection. Every wait is bounded:
// the connection, each write and each reply may take at most
// reply_timeout (30 s nominal, through the scaled clock); a wait that runs
// out fails the step in progress.
#pragma once

#include <string>

#include "mailer/smtp_session.h"

namespace mailer {

inline constexpr int reply_timeout_seconds = 30;

// Resolves host (IPv4), connects to port and runs the dialogue to its end.
// Diagnostics go to standard error: "gethostbyname: ...", "connect
// failure", or the failed step's. 0 after a delivered mail, else 1.
int deliver(const std::string& host, unsigned short port, SmtpSession& session);

}  // namespace mailer
