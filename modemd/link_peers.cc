// The LD FIFO and msgcore socket of a running driver.
#include "modemd/link_peers.h"

#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/link/received_spool.h"

namespace modemd {

// Owns the FIFO and socket descriptors and sends the driver's outgoing messages through them.
// start_unix_domain() and initialize_ld_fifo() have to run before the sends that use their
// descriptors, and close_all() gives both up. Spooling a received message needs neither
// descriptor.
bool RealLinkPeers::start_unix_domain() {
  socket_ = smsgw::unix_dgram_socket();
  return socket_.valid();
}

void RealLinkPeers::initialize_ld_fifo() {
  fifo_ = smsgw::link::initialize_ld_fifo_for_driver("modemd/link_peers");
}

void RealLinkPeers::close_all() {
  fifo_.reset();
  socket_.reset();
}

bool RealLinkPeers::send_ld(std::string_view line) {
  // Only a result of exactly 1 counts as written; anything else is reported to the caller as
  // false.
  return smsgw::link::send_to_ld_fifo(fifo_.get(), line, "modemd/link_peers") == 1;
}

bool RealLinkPeers::send_msgcore(std::string_view datagram) {
  if (smsgw::unix_send_to(socket_.get(), smsgw::link::kMsgcoreSocketPath, datagram)) return true;
  smsgw::debug_log("modemd/link_peers", "sendmessagetomsgcore", "sendto failed");
  return false;
}

bool RealLinkPeers::keep_received(std::string_view datagram) {
  smsgw::Status kept = smsgw::link::spool_received(datagram);
  // The error text goes to the log here because the caller receives only true or false.
  if (!kept) smsgw::debug_log("modemd/link_peers", "keep_received", kept.error().c_str());
  return bool(kept);
}

}  // namespace modemd
