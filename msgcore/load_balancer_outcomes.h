// What msgcore does with the outcome that the load balancer reports for the
// job it took last ("LB_OK request|reply ID CODE DETAILS"): the API status
// of message ID (6 one slave, 7 none, 8 several, with the slave's address,
// number and message id, or the slave message ids the load balancer
// listed), and the parked outbox record of that job, which gets the
// outcome in its hand-off field (the slave number, 5 for several slaves)
// and goes to the outbox store, or is deleted when no slave took the job.
#pragma once

#include <cstdint>
#include <string>

#include "common-quillon/link/load_balancer.h"
#include "msgcore/server_state.h"

namespace msgcore {

class SendPath;

// A message with a report, or one whose report did not read (its record
// then goes to the outbox store as the load balancer's, unchanged).
void handle_load_balancer_outcome(ServerState& s, SendPath& path,
                                  const smsgw::link::LbMessage& message);

// Writes value into the hand-off field of the outbox record at path (the
// 4 bytes after its recipient text). False when the record is unreadable.
bool set_outbox_handoff(const std::string& path, int32_t value);

}  // namespace msgcore
