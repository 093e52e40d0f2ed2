// The start-up of msgcore, in its fixed order: the model and modem count,
// /var/run/wirelessmodems, the busy-flag segment, the pid file, the working
// copies of the trigger lists and the other files, the address book and
// groups, the international-dialing limit, the job database, the LD FIFO,
// the six sockets, the modem drivers, the time client alarm and the
// signal handlers; then the event loop.
#pragma once

#include <string>

#include "msgcore/server_state.h"

namespace msgcore {

// The lines of /var/run/wirelessmodems for a modem count.
std::string render_wireless_modems(int modem_count);

// Runs the daemon; the process exit status.
int run_msgcore(ServerState& s);

// Steps of the start-up that tests and benchmarks use on their own.
int modem_count_from_model();
void prepare_files();
bool init_sqlite(ServerState& s);
bool create_sockets(ServerState& s);

}  // namespace msgcore
