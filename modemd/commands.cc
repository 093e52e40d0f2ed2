// The command table of the command port.
#include "modemd/commands.h"

#include <cctype>
#include <cstdlib>

namespace modemd {
namespace {

// Sorts datagrams into commands by substring tests and splits direct messages into their fields.
// classify_command passes a direct message on whole, and parse_direct_message then takes it apart,
// refusing it entirely if one field is bad. Both work only on the text given and keep no state.
bool has(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// A field of decimal digits only, within limit.
std::optional<unsigned long> decimal_field(std::string_view field, unsigned long limit) {
  // An empty field is refused here because the loop below would otherwise turn it into 0. The
  // length test counts leading zeros too, so eleven characters fail even when their value is
  // small.
  if (field.empty() || field.size() > 10) return std::nullopt;
  unsigned long value = 0;
  for (char c : field) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

}  // namespace

// Two blanks in a row count as the first and the second: "a  b" gives "b". "cmd sig_strength_cmd
// AT+CSQ" gives "AT+CSQ".
std::string after_second_blank(std::string_view text) {
  size_t first = text.find(' ');
  if (first == std::string_view::npos) return {};
  size_t second = text.find(' ', first + 1);
  if (second == std::string_view::npos) return {};
  return std::string(text.substr(second + 1));
}

Command classify_command(std::string_view d) {
  if (has(d, "cmd")) {
    if (has(d, "sig_strength_cmd")) {
      if (!has(d, "AT") && !has(d, "at")) return {CommandKind::kIgnored, {}};
      std::string command = after_second_blank(d);
      // The cut comes before the check for control characters, so only the part that is kept can
      // cause a refusal.
      if (command.size() > kSignalCommandMax) command.resize(kSignalCommandMax);
      // A line end or Ctrl-Z inside would make the rest a second command.
      for (unsigned char c : command)
        if (c < ' ' || c == 0x7f) return {CommandKind::kIgnored, {}};
      return {CommandKind::kSignalCommand, command};
    }
    if (has(d, "reset_modem")) return {CommandKind::kResetModem, {}};
    if (has(d, "set_international_num_dial"))
      return {CommandKind::kInternationalDial, after_second_blank(d)};
    if (has(d, "set-sms-timer") || has(d, "set-sms-status")) return {CommandKind::kIgnored, {}};
    return {CommandKind::kJob, std::string(d)};
  }
  if (has(d, "message ")) return {CommandKind::kDirectMessage, std::string(d)};
  return {CommandKind::kJob, std::string(d)};
}

std::optional<DirectMessage> parse_direct_message(std::string_view d) {
  constexpr std::string_view kSep = "^|^";
  size_t at = d.find("message ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = d.substr(at + 8);
  std::string_view fields[4];
  // Each pass takes the text up to the next separator and removes both. "message
  // 7^|^123^|^0^|^5^|^hello" gives 7, 123, 0 and 5 and leaves "hello"; since only four separators
  // are consumed, the text may contain "^|^" itself.
  for (std::string_view& field : fields) {
    size_t sep = rest.find(kSep);
    if (sep == std::string_view::npos) return std::nullopt;
    field = rest.substr(0, sep);
    rest.remove_prefix(sep + kSep.size());
  }
  auto job_id = decimal_field(fields[0], 4294967295UL);
  auto encoding = decimal_field(fields[2], 2);
  auto length = decimal_field(fields[3], 1UL << 20);
  if (!job_id || !encoding || !length || fields[1].empty() || fields[1].size() > 51)
    return std::nullopt;
  DirectMessage m;
  m.job_id = static_cast<unsigned>(*job_id);
  m.number = std::string(fields[1]);
  m.encoding = static_cast<int>(*encoding);
  // substr() stops at the end of the data, and the length is then taken from the result: a field
  // of 10 with "hello" gives 5, a field of 3 gives "hel" and 3.
  m.text = std::string(rest.substr(0, *length));
  m.length = m.text.size();
  return m;
}

}  // namespace modemd
