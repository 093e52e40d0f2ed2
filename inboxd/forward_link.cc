// The forwarder link.
#include "inboxd/forward_link.h"

#include "common-quillon/datagram.h"
#include "inboxd/inbox_requests.h"
#include "common-quillon/root_path.h"
#include "inboxd/store_files.h"

namespace inboxd {

bool ForwardLink::bind() {
  if (socket_) return true;
  socket_ = smsgw::unix_dgram_bind(kForwarderRequestSocket);
  return socket_.valid();
}

void ForwardLink::unbind() {
  if (!socket_) return;
  socket_.reset();
  inboxd::remove_file(kForwarderRequestSocket);
}

bool ForwardLink::write_file(std::string_view records, bool append, size_t* records_before) {
  std::string bytes;
  if (append)
    if (auto old = read_file_whole(kForwardFile)) bytes = *old;
  if (records_before) *records_before = smsgw::link::split_forward_file(bytes).size();
  bytes += records;
  return write_file_whole(kForwardFile, bytes);
}

void ForwardLink::remove_file() { inboxd::remove_file(kForwardFile); }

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
