// The modems' command ports: one UDP port on 127.0.0.1 per modem, bound by
// that modem's driver.
//
//   | Modem index | 0     | 1     | 2     | 3     | 4     | 5     | 6     | 7     |
//   |-------------|-------|-------|-------|-------|-------|-------|-------|-------|
//   | Port        | 40403 | 40404 | 40405 | 40406 | 40407 | 40408 | 40409 | 40411 |
//
// 40410 is not used.
//
//   | Datagram       | Sender                 | Layout                          |
//   |----------------|------------------------|---------------------------------|
//   | reset          | msgcore, confsh        | "cmd reset_modem"               |
//   | signal command | msgcore                | "cmd sig_strength_cmd " + AT    |
//   |                |                        | command (at most 51 characters) |
//   | dialing limit  | msgcore                | "cmd set_international_num_dial |
//   |                |                        | %s" with the number of digits   |
//   | job            | dispatcher             | a job name (job_file.h)         |
//   | direct message | dispatcher             | "message " id "^|^" number      |
//   |                |                        | "^|^" encoding "^|^" L "^|^"    |
//   |                |                        | then the text to the end        |
//
// msgcore sends its commands as fixed 100-byte datagrams (the text, then
// zero bytes); the configuration manager sends the text alone. The driver
// reads at most 2048 bytes and the text up to its first zero byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common-quillon/link/job_file.h"
#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr int kMaxModems = 8;
inline constexpr size_t kCommandDatagramSize = 100;
inline constexpr size_t kCommandReadSize = 2048;
inline constexpr size_t kMaxSignalCommandLength = 51;
inline constexpr size_t kMaxDirectNumberLength = 51;

// The port of modem index 0..7; nothing for any other index.
std::optional<uint16_t> command_port(int modem_index);

// The modem index whose port this is; nothing for other ports.
std::optional<int> modem_of_command_port(uint16_t port);

std::string build_reset_command();
std::string build_signal_command(std::string_view at_command);
std::string build_dialing_limit_command(std::string_view digits);

// msgcore's fixed form: text then zero bytes to 100 bytes. Fails for a
// text of 100 bytes or more.
Parsed<std::string> pad_command_datagram(std::string_view text);

struct DirectMessage {
  uint32_t job_id = 0;
  std::string number;
  int encoding = 0;
  std::string text;  // its length is the L field
};

std::string build_direct_message(const DirectMessage& message);

struct ResetCommand {};
struct SignalCommand {
  std::string at_command;
};
struct DialingLimitCommand {
  std::string digits;
};

using CommandDatagram =
    std::variant<ResetCommand, SignalCommand, DialingLimitCommand, JobName, DirectMessage>;

// What a driver makes of a datagram on its command port: the text up to
// the first zero byte (of at most 2048 bytes read) for commands and job
// names; a direct message's text runs to the end of the datagram and must
// be exactly L bytes. Refuses unknown "cmd " words, a signal command over
// 51 characters, a direct-message number over 51 characters and fields
// that do not read.
Parsed<CommandDatagram> parse_command_datagram(std::string_view datagram);

// Sends one datagram to modem index's port from a fresh socket. False for
// an index outside 0..7 or a failed send.
bool send_to_command_port(int modem_index, std::string_view datagram);

}  // namespace smsgw::link
