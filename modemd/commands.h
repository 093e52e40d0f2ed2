// The datagrams that reach a driver's command port and what each one asks
// for. Tested by substring in a fixed order; everything that is not a
// command or a direct message is a job name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace modemd {

enum class CommandKind {
  kSignalCommand,       // "cmd" + "sig_strength_cmd": value is the new command
  kIgnored,             // a signal command without "AT"/"at", or an accepted no-op
  kResetModem,          // "cmd" + "reset_modem"
  kInternationalDial,   // "cmd" + "set_international_num_dial": value is max-digits
  kDirectMessage,       // "message " without "cmd"
  kJob,                 // anything else: value is the job name
};

struct Command {
  CommandKind kind = CommandKind::kJob;
  std::string value;
};

// The longest signal command kept.
inline constexpr size_t kSignalCommandMax = 51;

// Classifies one datagram, already cut at its first zero byte.
Command classify_command(std::string_view datagram);

// The text after the second blank, to the end; empty when there is none.
std::string after_second_blank(std::string_view text);

// A direct message request: "message <job id>^|^<number>^|^<encoding>^|^
// <length>^|^<text to the end>".
struct DirectMessage {
  unsigned job_id = 0;
  std::string number;  // at most 51 characters
  int encoding = 0;
  size_t length = 0;   // the length field, bounded by the text carried
  std::string text;
};

// Nothing when a field is missing or not a number, or the encoding is not
// 0, 1 or 2.
std::optional<DirectMessage> parse_direct_message(std::string_view datagram);

}  // namespace modemd
