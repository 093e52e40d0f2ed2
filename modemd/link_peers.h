// The driver's two outward channels besides its serial port: lines to the
// job dispatcher over the LD FIFO, and datagrams to msgcore's socket. An
// interface, so that the dialogue code can be tested without the other
// processes.
#pragma once

#include <string>
#include <string_view>

#include "common-quillon/unique_fd.h"

namespace modemd {

class LinkPeers {
 public:
  virtual ~LinkPeers() = default;
  // One LD FIFO message (the newline is added); true when written.
  virtual bool send_ld(std::string_view line) = 0;
  // One datagram to /var/run/UNIXSOCKET; true when it was sent (a failure
  // is also reported).
  virtual bool send_msgcore(std::string_view datagram) = 0;
  // Keeps a received message's datagram in the spool of received messages
  // (common-quillon/link/received_spool.h) until the inbox store has it;
  // true when it is kept (a failure is also reported).
  virtual bool keep_received(std::string_view datagram) = 0;
};

// The real channels: the LD FIFO opened for writing and an unbound Unix
// datagram socket towards msgcore.
class RealLinkPeers : public LinkPeers {
 public:
  // Creates the socket; false when that fails.
  bool start_unix_domain();
  // Opens the LD FIFO, blocking until the dispatcher holds it open.
  void initialize_ld_fifo();
  void close_all();

  bool send_ld(std::string_view line) override;
  bool send_msgcore(std::string_view datagram) override;
  bool keep_received(std::string_view datagram) override;

 private:
  smsgw::UniqueFd fifo_;
  smsgw::UniqueFd socket_;
};

}  // namespace modemd
