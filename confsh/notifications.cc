// Datagrams to the modem drivers and the forwarder.
#include "confsh/notifications.h"

#include "common-quillon/datagram.h"
#include "common-quillon/link/forwarder_socket.h"

namespace confsh {

uint16_t modem_command_port(int m) {
  if (m >= 1 && m <= 7) return static_cast<uint16_t>(40402 + m);
  if (m == 8) return 40411;
  return 0;
}

void send_modem_command(int m, std::string_view text) {
  uint16_t port = modem_command_port(m);
  // Port 0 marks a modem number outside 1 to 8; the call then ends before a socket is opened.
  if (port == 0) return;
  smsgw::UniqueFd fd = smsgw::udp_socket();
  if (fd) smsgw::udp_send_to(fd.get(), port, text);
}

void notify_forwarder(std::string_view key, std::string_view value) {
  smsgw::UniqueFd fd = smsgw::unix_dgram_socket();
  // Without a socket the notice is dropped silently, as the caller gets no result. The socket
  // closes when fd goes out of scope.
  if (fd) smsgw::unix_send_to(fd.get(), kForwarderSocket, smsgw::link::build_set_sms(key, value));
}

}  // namespace confsh
