// inboxd's side of the link with the forwarder: the socket
// /var/run/TEMP_UNIXSOCKETHTTP on which the forwarder asks for data (bound
// only while forwarding is on), the forward file /var/run/inbox_sms_post_1
// that inboxd writes and the forwarder deletes, and the notice
// "post-sms-modem 2 /var/run/inbox_sms_post_1]|[" sent to
// /var/run/UNIXSOCKETHTTP once a complete file is in place.
#pragma once

#include <string>
#include <string_view>

#include "common-quillon/link/forwarder_socket.h"
#include "common-quillon/unique_fd.h"

namespace inboxd {

inline constexpr const char* kForwarderRequestSocket = smsgw::link::kForwarderRequestSocketPath;
inline constexpr const char* kForwarderSocket = smsgw::link::kForwarderSocketPath;

class ForwardLink {
 public:
  // Binds the request socket; false when it cannot be bound.
  bool bind();
  // Closes the request socket and removes its file.
  void unbind();
  bool bound() const { return socket_.valid(); }
  int fd() const { return socket_.get(); }

  // Puts a complete forward file in place: the records alone, or after
  // what the file already holds when appending (*records_before, when
  // given, is then the number of records already there).
  bool write_file(std::string_view records, bool append, size_t* records_before = nullptr);
  void remove_file();
  // Sends the notice; false when the forwarder did not take it.
  bool send_notice();

 private:
  smsgw::UniqueFd socket_;
  smsgw::UniqueFd sender_;
};

}  // namespace inboxd
