// Load-balancer outcomes: API status records and the parked outbox record.
#include "msgcore/load_balancer_outcomes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common-quillon/debug_log.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"
#include "msgcore/api_status.h"
#include "msgcore/send_expansion.h"
#include "msgcore/send_files.h"
#include "msgcore/send_path.h"

namespace msgcore {

using namespace smsgw::link;

namespace {

// The status record an outcome makes (status 0 for none).
ApiStatusRecord record_for(uint32_t id, const LbOutcome& outcome) {
  ApiStatusRecord r;
  r.id = id;
  switch (outcome.code) {
    case lb_outcome::kNoSlave:
      r.status = api_status::kNoSlave;
      break;
    case lb_outcome::kOneSlaveOneRequest: {
      r.status = api_status::kOneSlave;
      // An address that does not parse leaves slave_address at its initial value and is only
      // logged; the status, slave number and message id still go into the record.
      auto address = parse_ipv4(outcome.slave_address);
      if (address)
        r.slave_address = *address;
      else
        smsgw::diagnostic("debug: msgcore: slave address %s is not IPv4\n",
                     outcome.slave_address.c_str());
      r.slave_number = outcome.slave_number;
      r.slave_message_id = outcome.slave_message_id;
      break;
    }
    case lb_outcome::kOneSlaveSeveralRequests:
      // Here the message ids come from append_slave_message_ids instead of the outcome, and no
      // address is set. Its result is dropped, so the record is returned either way.
      r.status = api_status::kOneSlave;
      r.slave_number = outcome.slave_number;
      (void)append_slave_message_ids(id, r);
      break;
    // Codes without a case of their own land here, kSeveralSlaves among them.
    default:
      r.status = api_status::kSeveralSlaves;
      (void)append_slave_message_ids(id, r);
      break;
  }
  return r;
}

// For one slave numbered 3 this gives 3, for several slaves 5. The caller has dealt with kNoSlave
// before it asks, since that outcome deletes the record.
int32_t handoff_value(const LbOutcome& outcome) {
  return outcome.code == lb_outcome::kSeveralSlaves ? 5 : outcome.slave_number;
}

}  // namespace

bool set_outbox_handoff(const std::string& path, int32_t value) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(path).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return false;
  uint32_t recipients_length = 0;
  if (::pread(fd.get(), &recipients_length, sizeof recipients_length, 0) !=
      sizeof recipients_length)
    return false;
  // The field follows the 4 length bytes and the text, so a length of 12 puts it at offset 16. The
  // sum is made in 64 bits because a length near the 32-bit limit would otherwise wrap round to a
  // small offset inside the text.
  off_t at = static_cast<off_t>(4 + static_cast<uint64_t>(recipients_length));
  int32_t old = 0;
  // The old value serves only to prove that the field exists: a write past the end would lengthen
  // a truncated file instead of failing.
  if (::pread(fd.get(), &old, sizeof old, at) != sizeof old) return false;  // no such field
  return ::pwrite(fd.get(), &value, sizeof value, at) == sizeof value;
}

void handle_load_balancer_outcome(ServerState& s, SendPath& path, const LbMessage& message) {
  // Taken before the report is examined, so each return below has to settle the parked record:
  // send it, delete it, or find there was none.
  std::string parked = path.take_parked_outbox();
  auto outcome = message.report
                     ? parse_lb_outcome(message.report->code, message.report->details)
                     : Parsed<LbOutcome>::fail(message.report_error);
  if (!outcome) {
    smsgw::diagnostic("debug: msgcore: load balancer outcome not understood: %s\n",
                 outcome.error().c_str());
    // The job went to the load balancer: its record is kept as such.
    if (!parked.empty()) send_outbox_add(s.sql_sockfd.get(), parked);
    return;
  }
  // The report is present here, because a message without one has already failed the outcome test
  // above.
  uint32_t id = message.report->message_id;
  if (id != 0) (void)update_api_status(record_for(id, *outcome));
  if (parked.empty()) return;
  if (outcome->code == lb_outcome::kNoSlave) {
    remove_path(parked);
    return;
  }
  // A record whose field could not be written is still sent to the store.
  if (!set_outbox_handoff(parked, handoff_value(*outcome)))
    smsgw::diagnostic("debug: msgcore: parked outbox record %s unreadable\n", parked.c_str());
  send_outbox_add(s.sql_sockfd.get(), parked);
}

}  // namespace msgcore
