// Messages msgcore sends to its peers while serving requests:
//
//   | To                  | How                                   | Text                      |
//   |---------------------|---------------------------------------|---------------------------|
//   | modem driver i      | UDP 127.0.0.1, its command port, one  | "cmd reset_modem",        |
//   |                     | 100-byte datagram (zero-padded), 2 s  | "cmd sig_strength_cmd C", |
//   |                     | after the request, fresh socket       | "cmd set_international_   |
//   |                     |                                       | num_dial %s"              |
//   | configuration mgr   | UDP 127.0.0.1:32000, text + zero byte | "set cell_modem_status.." |
//   | forwarder           | Unix dgram /var/run/UNIXSOCKETHTTP,   | "set-sms-timer  V^|^"     |
//   |                     | unbound socket, text + zero byte      |                           |
//   | inbox store         | /var/run/INBOXSQL_SMS from msgcore's  | a received message or the |
//   |                     | bound INBOXSQL_SMSTEMP socket         | forwarding switch, in the |
//   |                     |                                       | link's framing            |
//
// The inbox store's datagrams are the link's (common-quillon/link/
// inbox_socket.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common-quillon/link/forwarder_socket.h"
#include "msgcore/server_state.h"
#include "common-quillon/time_scale.h"

namespace msgcore {

inline constexpr uint16_t kConfshPort = 32000;
inline constexpr const char* kForwarderSocketPath = smsgw::link::kForwarderSocketPath;
inline constexpr const char* kForwarderProgram = "/bin/forwarder";

// Queues a command for modem index (0-based), sent once its 2 seconds have
// passed. False for an index outside the unit's modems.
bool queue_modem_command(ServerState& s, int modem_index, std::string text);
// Sends the commands that are due; returns how long until the next one.
std::optional<smsgw::microseconds> send_due_modem_commands(ServerState& s);

bool send_to_confsh(std::string_view text);
// "set-sms-timer  V^|^" to the forwarder.
bool send_post_interval_to_forwarder(std::string_view value);

bool send_forwarding_switch(ServerState& s, bool on);
bool send_sms_to_inbox(ServerState& s, std::string_view message);

// "busy:%d" for modem index over the LD FIFO.
void announce_modem_busy(ServerState& s, int modem_index);

// Starts /bin/forwarder in the background, output discarded; stops every
// process named forwarder with SIGTERM.
void start_forwarder();
void stop_forwarder();

}  // namespace msgcore
