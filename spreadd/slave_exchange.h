// One exchange with a slave's send interface (send_tcp_msg): connect over
// TCP, send the request line, wait for the reply and read it.
//
// Waits (each scaled): the connection 30 s, the reply 30 s. A reply is read
// up to 351 bytes, until its line end, until the slave closes, or until the
// wait ends, so a reply that arrives in pieces is read whole.
#pragma once

#include <string>

#include "spreadd/job_sender.h"
#include "spreadd/load_table.h"

namespace spreadd {

inline constexpr int kReplyWaitSeconds = 30;

// -1 no connection, failed send, failed wait or receive; 0 no reply within
// the wait; the bytes received for a good reply; -2 an error reply; -3 an
// error reply holding "Err: 601". Logs the request (without the password),
// the reply and failures as lblog entries.
Exchange send_tcp_msg(const SlaveEntry& slave, const std::string& request);

}  // namespace spreadd
