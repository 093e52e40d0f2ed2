// msgcore's part in the spool of received messages
// (common-quillon/link/received_spool.h). A driver keeps every message it
// takes from its modem in the spool before it sends the datagram; msgcore
// takes the message over (stage "core") before it hands it to the inbox
// store and runs its triggers, and at start-up hands on every message that
// no msgcore took: those whose datagram found it down, and those it died
// with unread. The inbox store removes the entry once it has the row.
#pragma once

#include <string_view>

#include "msgcore/server_state.h"

namespace msgcore {

// Called for every received SMS datagram: true when it is to be served,
// false when it is one that start-up has already handed on from the spool.
// A message in the spool is taken over first; a datagram with no entry (a
// sender without the spool) is served as it comes.
bool take_received_sms(ServerState& s, std::string_view datagram);

// Hands on every message waiting in the spool for msgcore, oldest first
// (serve_received_sms), and remembers each, so that its datagram, should it
// still come, is not served twice. Runs once the sockets are bound and
// before the drivers start (it also removes what killed drivers left half
// written).
void hand_on_spooled_sms(ServerState& s);

}  // namespace msgcore
