// Sending to modem drivers, the configuration manager, the forwarder, the
// inbox store and the job dispatcher.
#include "msgcore/peers.h"

#include <algorithm>

#include "common-quillon/datagram.h"
#include "common-quillon/link/command_port.h"
#include "common-quillon/link/forwarder_socket.h"
#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/process_runner.h"

namespace msgcore {

// Sends msgcore's messages to the programs around it, over UDP, Unix datagrams and a FIFO, and
// starts or stops the forwarder. Modem commands take two steps: they are queued in the ServerState
// with a due time, and a later call sends those whose time has come. The other messages go out at
// once, some from a socket made for the call and some from descriptors held in the state.
bool queue_modem_command(ServerState& s, int modem_index, std::string text) {
  if (modem_index < 0 || modem_index >= s.modem_count) return false;
  auto due = std::chrono::steady_clock::now() + smsgw::scaled(smsgw::seconds(2));
  s.deferred_commands.push_back({due, modem_index, std::move(text)});
  return true;
}

std::optional<smsgw::microseconds> send_due_modem_commands(ServerState& s) {
  auto now = std::chrono::steady_clock::now();
  std::optional<smsgw::microseconds> next;
  auto& queue = s.deferred_commands;
  for (auto it = queue.begin(); it != queue.end();) {
    // A due command gets one attempt: it leaves the queue even when its text cannot be padded into
    // a datagram or the send fails.
    if (it->due <= now) {
      auto datagram = smsgw::link::pad_command_datagram(it->text);
      if (datagram) (void)smsgw::link::send_to_command_port(it->modem_index, *datagram);
      it = queue.erase(it);
      continue;
    }
    auto wait = std::chrono::duration_cast<smsgw::microseconds>(it->due - now);
    // Only commands still waiting count towards the result. With waits of 1.5 s and 0.4 s it is
    // 0.4 s, and with none left it is empty.
    if (!next || wait < *next) next = wait;
    ++it;
  }
  return next;
}

bool send_to_confsh(std::string_view text) {
  smsgw::UniqueFd fd = smsgw::udp_socket();
  // The text is copied because the datagram needs a closing zero byte, which a string_view does
  // not promise.
  std::string bytes(text);
  bytes.push_back('\0');
  return fd && smsgw::udp_send_to(fd.get(), kConfshPort, bytes);
}

bool send_post_interval_to_forwarder(std::string_view value) {
  smsgw::UniqueFd fd = smsgw::unix_dgram_socket();
  return fd && smsgw::unix_send_to(fd.get(), kForwarderSocketPath,
                                   smsgw::link::build_set_sms_timer(value));
}

bool send_forwarding_switch(ServerState& s, bool on) {
  namespace link = smsgw::link;
  return smsgw::unix_send_to(s.inboxsql_sockfd.get(), link::kInboxSocketPath,
                             link::build_store_header({link::kStoreTypeForwarding, on ? 1 : 0}));
}

bool send_sms_to_inbox(ServerState& s, std::string_view message) {
  namespace link = smsgw::link;
  // The body is built before anything is sent, since the header is derived from it.
  std::string body = link::build_store_message(message);
  int fd = s.inboxsql_sockfd.get();
  // Two datagrams make one message, header first. If the header cannot be sent, the body is held
  // back, so the store does not get a body without its header.
  return smsgw::unix_send_to(fd, link::kInboxSocketPath,
                             link::build_store_header(link::store_message_header(body))) &&
         smsgw::unix_send_to(fd, link::kInboxSocketPath, body);
}

void announce_modem_busy(ServerState& s, int modem_index) {
  (void)smsgw::link::send_to_ld(s.ld_fifo.get(), smsgw::link::build_ld_busy(modem_index));
}

void start_forwarder() { (void)smsgw::start_program({kForwarderProgram}); }

// Runs killall by program name, so it does not depend on a process id kept from start_forwarder.
void stop_forwarder() { (void)smsgw::run_program({"killall", "-TERM", "forwarder"}); }

}  // namespace msgcore
