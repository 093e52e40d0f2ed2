// Datagrams to msgcore's Unix socket /var/run/UNIXSOCKET. msgcore binds it
// (removing a stale socket file first) and reads each datagram with at most
// 511 bytes; the senders use unbound datagram sockets and send no
// terminator.
//
//   | Message         | Sender     | Layout                                     |
//   |-----------------|------------|--------------------------------------------|
//   | received SMS    | modemd     | "SMSG", the modem index as one raw byte    |
//   |                 |            | (left out for modem 0), then "^|^" sender  |
//   |                 |            | "^|^" yy/mm/dd "^|^" hh:mm:ss "^|^" text   |
//   |                 |            | "^|^" encoding digit "^|^"                 |
//   | api job result  | modemd     | "SMSGapi %u %d": job id, status (0 all     |
//   |                 |            | sent, 1 some failed, 4 all failed/missing) |
//   | job request     | dispatcher | "P_JB", one separator byte, then one byte  |
//   |                 |            | a modem and one more: byte i = 0 asks for  |
//   |                 |            | a job for modem i, the last = 0 for a job  |
//   |                 |            | meant for any modem                        |
//
// msgcore splits a received SMS at every "^" and "|" character, so none of
// its fields can hold either.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr const char* kMsgcoreSocketPath = "/var/run/UNIXSOCKET";
inline constexpr size_t kMsgcoreSocketReadSize = 511;

struct ReceivedSms {
  int modem = 0;
  std::string sender;
  std::string date;  // yy/mm/dd
  std::string time;  // hh:mm:ss
  std::string text;
  char encoding = '0';
};

std::string build_received_sms(const ReceivedSms& sms);

// Splits as msgcore does (at every "^" and "|", empty pieces dropped) and
// takes fields 0..5; the modem index is the fifth byte of field 0 (0 when
// the field is just "SMSG"), the encoding the first byte of field 5.
// Refuses a datagram with fewer than six fields or one that does not begin
// with "SMSG".
Parsed<ReceivedSms> parse_received_sms(std::string_view datagram);

// The same fields as msgcore's trigger processing reads them from any
// datagram: those missing are left empty (the encoding '\0'). An empty text
// is one of the dropped pieces, so the fields after it move up one.
ReceivedSms read_received_sms_fields(std::string_view datagram);

struct ApiJobResult {
  uint32_t job_id = 0;
  int status = 0;
};

std::string build_api_job_result(uint32_t job_id, int status);
Parsed<ApiJobResult> parse_api_job_result(std::string_view datagram);

inline constexpr char kJobRequestSeparator = ' ';

// "P_JB", the separator, then one byte per modem and one for any-modem
// jobs: 0 where a job can be taken, 1 where not.
std::string build_job_request(const std::vector<bool>& modem_can_take, bool any_can_take);

// The map of modem_count + 1 bytes from the sixth byte on. Refuses a
// datagram that is not "P_JB" or holds fewer bytes.
Parsed<std::vector<uint8_t>> parse_job_request(std::string_view datagram, int modem_count);

}  // namespace smsgw::link
