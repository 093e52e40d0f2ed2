// Taking received messages over from the spool.
#include "msgcore/received_sms.h"

#include "common-quillon/debug_log.h"
#include "common-quillon/link/received_spool.h"
#include "msgcore/select_loop.h"

namespace msgcore {
namespace link = smsgw::link;
namespace {

void complain(const std::string& text) { smsgw::debug_log("msgcore", "received_sms", text); }

// The stage is synced before anything is done with the message: after a
// power cut a message either waits for msgcore still, or has been taken
// over, and is never handed on twice.
void take_over(const link::SpoolEntry& entry) {
  auto moved = link::move_spool_entry(entry, link::SpoolStage::kCore, 0, true);
  if (!moved) complain(moved.error());
}

}  // namespace

bool take_received_sms(ServerState& s, std::string_view datagram) {
  if (auto entry = link::find_spool_entry(link::SpoolStage::kDriver, datagram)) {
    take_over(*entry);
    return true;
  }
  if (s.spool_taken.take(datagram)) {
    complain("message already handed on from the spool");
    return false;
  }
  return true;
}

void hand_on_spooled_sms(ServerState& s) {
  link::remove_spool_leftovers();  // the drivers of earlier runs are gone
  for (const link::SpoolEntry& entry : link::list_spool(link::SpoolStage::kDriver)) {
    auto bytes = link::read_spool_entry(entry);
    if (!bytes) {
      complain(bytes.error());
      continue;
    }
    take_over(entry);
    s.spool_taken.add(*bytes);
    serve_received_sms(s, *bytes);
  }
}

}  // namespace msgcore
