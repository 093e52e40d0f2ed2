// Datagrams of the receive forwarder's link: what msgcore, the
// configuration manager and inboxd send to the forwarder's socket
// /var/run/UNIXSOCKETHTTP, and what the forwarder sends to inboxd's socket
// /var/run/TEMP_UNIXSOCKETHTTP (bound by inboxd while forwarding is on).
//
//   | Message          | Sender  | Layout                                        |
//   |------------------|---------|-----------------------------------------------|
//   | post interval    | msgcore | "set-sms-timer  " (two blanks), the value,    |
//   |                  |         | "^|^", a zero byte                            |
//   | server setting   | confsh  | "set-sms 1 ", key, a blank, value, "^|^"      |
//   |                  |         | (no zero byte)                                |
//   | forward notice   | inboxd  | "post-sms-modem 2 ", the forward file's path, |
//   |                  |         | "]|[", a zero byte                            |
//   | single record    | (any)   | "post-sms-modem 1 ", one record text, "]|["   |
//   | data request     | forwarder | "req_sms_data ", the post interval in       |
//   |                  |         | decimal, a zero byte                          |
//   | pushed records   | forwarder | "sms_pushed ", the position of the first    |
//   |                  |         | record in the current forward file (from 0), |
//   |                  |         | a blank, the number of records, a zero byte   |
//
// The forwarder reads at most 512 bytes a datagram and cuts the text at its
// first zero byte, so senders may or may not add one. Fields after the first
// word are split at whole delimiter texts (a blank, "^|^", "]|["); a trailing
// piece without its delimiter does not count.
//
// "sms_pushed" is the confirmation that the records reached the customer's
// server (it answered OK): only then does inboxd count them as delivered.
// Records of a forward file that are never confirmed stay waiting and are
// offered again by the next data request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr const char* kForwarderSocketPath = "/var/run/UNIXSOCKETHTTP";
inline constexpr const char* kForwarderRequestSocketPath = "/var/run/TEMP_UNIXSOCKETHTTP";
inline constexpr size_t kForwarderReadSize = 512;

// "set-sms-timer": the value up to "^|^" with leading blanks skipped;
// nothing when the message carries no complete field.
struct SetSmsTimer {
  std::optional<std::string> value;
};
// "post-sms-modem": kind 2 names a forward file, kind 1 carries one record.
struct PostSmsModem {
  long kind = 0;
  std::string text;
};
// "set-sms": one setting of a server.
struct SetSms {
  std::string server;
  std::string key;
  std::string value;
};
using ForwarderMessage = std::variant<SetSmsTimer, PostSmsModem, SetSms>;

std::string build_set_sms_timer(std::string_view value);
std::string build_set_sms(std::string_view key, std::string_view value);
std::string build_forward_notice(std::string_view appliance_path);
std::string build_single_record(std::string_view record_text);

// Refuses a datagram without a blank, with an unknown first word, or whose
// fields are missing (except "set-sms-timer", whose value is optional).
Parsed<ForwarderMessage> parse_forwarder_message(std::string_view datagram);

std::string build_data_request(long post_interval);
// The number of "req_sms_data k"; a negative k counts as 1 (interval mode).
Parsed<long> parse_data_request(std::string_view datagram);

struct PushedRecords {
  long first = 0;
  long count = 0;
};
std::string build_pushed_records(PushedRecords records);
Parsed<PushedRecords> parse_pushed_records(std::string_view datagram);

// Splits at the whole delimiter: the piece before the next delimiter and
// what follows it; nothing when the rest is empty or holds no delimiter.
std::optional<std::string_view> next_piece(std::string_view& rest, std::string_view delimiter);

}  // namespace smsgw::link
