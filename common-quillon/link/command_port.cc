// Command-port datagrams and the port table.
#include "common-quillon/link/command_port.h"

#include <array>

#include "common-quillon/datagram.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/link/text_fields.h"

namespace smsgw::link {
namespace {

// Maps modem indexes to UDP ports and builds, parses and sends the datagrams for them.
// parse_command_datagram tells the forms apart by their first word: direct messages are split at
// the separator, "cmd" texts are matched against known commands, and other text is parsed as a job
// name. The builders write the same prefixes and field order that the parsers expect, so both must
// change together. The ports are listed because they are not consecutive: index 6 has 40409 and
// index 7 has 40411.
constexpr std::array<uint16_t, kMaxModems> kPorts = {40403, 40404, 40405, 40406,
                                                     40407, 40408, 40409, 40411};
constexpr std::string_view kSeparator = "^|^";

// The next field up to "^|^", consumed with its separator.
bool take_field(std::string_view& rest, std::string_view& field) {
  return smsgw::link::take_field(rest, kSeparator, field);
}

Parsed<CommandDatagram> parse_direct_message(std::string_view rest) {
  using R = Parsed<CommandDatagram>;
  std::string_view id, number, encoding, length;
  // Only four separators are consumed; what is left in rest is the message text, which may
  // therefore contain "^|^" itself.
  if (!take_field(rest, id) || !take_field(rest, number) || !take_field(rest, encoding) ||
      !take_field(rest, length))
    return R::fail("direct message with missing fields");
  DirectMessage message;
  size_t text_length = 0;
  if (!whole_number(id, message.job_id)) return R::fail("bad job id in direct message");
  if (number.empty() || number.size() > kMaxDirectNumberLength)
    return R::fail("direct message number empty or longer than 51 characters");
  if (!whole_number(encoding, message.encoding)) return R::fail("bad encoding in direct message");
  // For "message 12^|^555^|^0^|^5^|^hello" the declared 5 matches the five bytes left. A text cut
  // short on the way no longer matches and is refused instead of being passed on incomplete.
  if (!whole_number(length, text_length) || text_length != rest.size())
    return R::fail("direct message text length does not match");
  message.number.assign(number);
  message.text.assign(rest);
  return R::ok(std::move(message));
}

Parsed<CommandDatagram> parse_cmd(std::string_view text) {
  using R = Parsed<CommandDatagram>;
  constexpr std::string_view kSignal = "cmd sig_strength_cmd ";
  constexpr std::string_view kDial = "cmd set_international_num_dial ";
  // The whole text must match, so a reset with anything after it ends as an unknown command.
  if (text == "cmd reset_modem") return R::ok(ResetCommand{});
  if (text.starts_with(kSignal)) {
    text.remove_prefix(kSignal.size());
    if (text.empty() || text.size() > kMaxSignalCommandLength)
      return R::fail("signal command empty or longer than 51 characters");
    return R::ok(SignalCommand{std::string(text)});
  }
  if (text.starts_with(kDial)) {
    // An empty remainder is accepted here, unlike in the signal command above.
    text.remove_prefix(kDial.size());
    return R::ok(DialingLimitCommand{std::string(text)});
  }
  return R::fail("unknown command: \"" + std::string(text) + "\"");
}

}  // namespace

std::optional<uint16_t> command_port(int modem_index) {
  // Both ends are checked because the index goes straight into the array.
  if (modem_index < 0 || modem_index >= kMaxModems) return std::nullopt;
  return kPorts[modem_index];
}

std::optional<int> modem_of_command_port(uint16_t port) {
  for (int i = 0; i < kMaxModems; ++i)
    if (kPorts[i] == port) return i;
  return std::nullopt;
}

std::string build_reset_command() { return "cmd reset_modem"; }

std::string build_signal_command(std::string_view at_command) {
  return "cmd sig_strength_cmd " + std::string(at_command);
}

std::string build_dialing_limit_command(std::string_view digits) {
  return "cmd set_international_num_dial " + std::string(digits);
}

Parsed<std::string> pad_command_datagram(std::string_view text) {
  // At most 99 bytes pass, so at least one byte of padding follows the text.
  if (text.size() >= kCommandDatagramSize)
    return Parsed<std::string>::fail("command text of 100 bytes or more");
  std::string out;
  append_padded(out, text, kCommandDatagramSize);
  return Parsed<std::string>::ok(std::move(out));
}

std::string build_direct_message(const DirectMessage& m) {
  std::string out = "message " + std::to_string(m.job_id);
  out.append(kSeparator).append(m.number).append(kSeparator);
  out.append(std::to_string(m.encoding)).append(kSeparator);
  // The length counts bytes, not characters, as the parser compares it with the bytes that remain.
  out.append(std::to_string(m.text.size())).append(kSeparator).append(m.text);
  return out;
}

Parsed<CommandDatagram> parse_command_datagram(std::string_view datagram) {
  using R = Parsed<CommandDatagram>;
  if (datagram.size() > kCommandReadSize) datagram = datagram.substr(0, kCommandReadSize);
  // Tested before unpad, so the text of a direct message is measured exactly as it was received,
  // up to the read limit.
  if (datagram.starts_with("message ")) return parse_direct_message(datagram.substr(8));
  std::string_view text = unpad(datagram);
  if (text.starts_with("cmd ")) return parse_cmd(text);
  auto name = parse_job_name(text);
  if (!name) return R::fail(name.error());
  return R::ok(name.value());
}

bool send_to_command_port(int modem_index, std::string_view datagram) {
  auto port = command_port(modem_index);
  // An index without a port returns before a socket is opened; false also stands for a failed
  // socket or send, and the caller cannot tell which.
  if (!port) return false;
  UniqueFd fd = udp_socket();
  return fd && udp_send_to(fd.get(), *port, datagram);
}

}  // namespace smsgw::link
