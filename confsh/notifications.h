// Telling running programs about a changed setting: the modem drivers'
// command ports and the forwarder's socket. Both are sent without waiting
// and without checking for a receiver: a program that is not running reads
// its files at its next start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common-quillon/link/forwarder_socket.h"

namespace confsh {

// The UDP command port of modem m (1..8): 40403..40409, and 40411 for the
// eighth (not 40410). 0 for any other m.
uint16_t modem_command_port(int m);

inline constexpr const char* kResetModemCommand = "cmd reset_modem";

// Sends text (no NUL) to modem m's command port from a fresh socket.
void send_modem_command(int m, std::string_view text);

inline constexpr const char* kForwarderSocket = smsgw::link::kForwarderSocketPath;

// Sends "set-sms 1 <key> <value>^|^" (no NUL), the forwarder's setting
// notice, from an unbound Unix datagram socket.
void notify_forwarder(std::string_view key, std::string_view value);

}  // namespace confsh
