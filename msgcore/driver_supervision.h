// Supervision of the modem drivers: one /bin/modemd per enabled modem,
// restarted when it has ended (seen as a zombie in /proc/<pid>/status),
// stopped and started again for dial-out, enabled and disabled on request.
// The drivers' records in /var/run/modemd_pid_file (link/pid_file.h) tell
// which process drives which modem.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "msgcore/server_state.h"

namespace msgcore {

inline constexpr const char* kModemdProgram = "/bin/modemd";
inline constexpr const char* kWirelessModemsPath = "/var/run/wirelessmodems";

// The process state word of a /proc/<pid>/status text: the text between
// "(" and ")" on the first line beginning "State:"; empty when none.
std::string parse_proc_state(std::string_view status_text);

// The pid-file slot of a device: its letter after "/dev/ttyMU1" (0..7), or
// 0 for the one-modem unit's device; nothing for any other name or a slot
// outside the unit's modems.
std::optional<int> device_slot(std::string_view device, int modem_count);

// Reads status=enable from /var/config/mdm<i>_initstrings for each modem.
void read_modem_enabled_table(ServerState& s);

// Forks and execs /bin/modemd with the device; the parent does not wait.
pid_t spawn_modemd_for_modem(std::string_view device);
void spawn_modemd_for_each_modem(ServerState& s);

// Restarts the drivers of enabled modems whose process is a zombie.
void modemd_monitor(ServerState& s);

// "DialoutRequest" / "DialoutRelease" with the device. False when the pid
// file cannot be opened or the device is not one of the unit's.
bool dialout_request(ServerState& s, std::string_view device);
bool dialout_release(ServerState& s, std::string_view device);

// "add-sms cell_modem_status M S": the reply ("checked", "" or "ERROR").
std::string set_cell_modem_status(ServerState& s, int modem, std::string_view status);

}  // namespace msgcore
