// The event loop of msgcore, start_waiting_on_select, on the shared loop:
// one wait over the modem-driver socket, the front-end socket and the
// load-balancer socket (served in that order), at most 2 s or until the
// next command for a modem driver is due; the time-sync, save and
// modem-monitor flags are checked after every wait.
//
//   /var/run/UNIXSOCKET   "P_JB" job requests, "SMSG" received messages,
//                         anything else to the trigger processor
//   UDP 20205             front-end requests, at most 25 per pass
//   UDP 20207             load-balancer messages ("LB_OK ...")
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "msgcore/server_state.h"
#include "common-quillon/time_scale.h"

namespace msgcore {

inline constexpr int kRequestBurst = 25;
// How long the request text after a length header is awaited.
inline constexpr smsgw::milliseconds kRequestTextWait{1000};
inline constexpr const char* kSaveFlagFile = "/var/run/save_flag_file";
inline constexpr const char* kSaveTraceFile = "/var/run/save_flg_file";

// Runs the loop; returns only when the loop cannot go on.
void start_waiting_on_select(ServerState& s);

// The trigger input record of a received SMS datagram: byte 0 the modem
// index byte, byte 1 the encoding digit, bytes 2..51 the sender (zero
// padded), the text from byte 52. The date and time fields are returned
// through the out arguments. Fields are read as the link reads them
// (read_received_sms_fields).
std::string build_trigger_record(std::string_view datagram, std::string& date, std::string& time);

// A received SMS datagram: handed to the inbox store, then to the trigger
// processor; its date and time are remembered for the clock.
void serve_received_sms(ServerState& s, std::string_view datagram);


}  // namespace msgcore
