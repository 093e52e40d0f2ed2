// The forwarder link.
#include "inboxd/forward_link.h"

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "inboxd/inbox_requests.h"

namespace inboxd {

bool ForwardLink::bind() {
  if (socket_) return true;
  socket_ = smsgw::unix_dgram_bind(kForwarderRequestSocket);
  return socket_.valid();
}

void ForwardLink::unbind() {
  if (!socket_) return;
  socket_.reset();
  (void)smsgw::remove_file(kForwarderRequestSocket);
}

bool ForwardLink::write_file(std::string_view records, bool append, size_t* records_before) {
  std::string bytes;
  if (append)
    if (auto old = smsgw::read_file(kForwardFile)) bytes = std::move(*old);
  if (records_before) *records_before = smsgw::link::split_forward_file(bytes).size();
  bytes += records;
  return smsgw::replace_file(kForwardFile, bytes).has_value();
}

void ForwardLink::remove_file() { (void)smsgw::remove_file(kForwardFile); }

bool ForwardLink::send_notice() {
  // Sent from the request socket, so that the forwarder's answer and our
  // notices share one address; from a plain socket while it is not bound.
  int fd = socket_.get();
  if (fd < 0) {
    if (!sender_) sender_ = smsgw::unix_dgram_socket();
    fd = sender_.get();
  }
  return smsgw::unix_send_to(fd, kForwarderSocket, smsgw::link::build_forward_notice(kForwardFile));
}

}  // namespace inboxd
