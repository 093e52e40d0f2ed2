// The send request that a master's load balancer sends to a slave unit's
// send interface, and the slave's reply: one line each way over a fresh TCP
// connection to the port that the master's lb_conf names for the slave.
//
// Request (one line, at most 5120 bytes; the text is not URL-encoded and
// runs to the line end):
//
//   /sendmsg?user=U&passwd=P&cat=4&enc=E&priority=R&to="N1","N2",...&text=T\r\n
//
//   | Field    | Value                                                     |
//   |----------|-----------------------------------------------------------|
//   | user     | user name of the slave's send interface                   |
//   | passwd   | its password (left out of every logged copy)              |
//   | cat      | 4                                                         |
//   | enc      | encoding 0..4 (0 7-bit, 1 8-bit, 2 and up UCS-2 as hex)   |
//   | priority | 1..3                                                      |
//   | to       | the numbers, each in double quotes, separated by commas   |
//   | text     | the message; for enc 2 and up cut into groups of four     |
//   |          | characters joined by ";" ("abcd1234" -> "abcd;1234")      |
//
// Reply (one line): three blank-separated fields, a word, the message id that
// the slave gave the message and its current load (pending jobs), e.g.
// "OK 77 3\r\n"; or a text holding "Err" ("Err: 602 ..."), "Err: 601" when
// the user and password were refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr size_t kSendRequestLimit = 5120;
inline constexpr size_t kSlaveReplyLimit = 351;
inline constexpr const char* kSendRequestStart = "/sendmsg?";
inline constexpr const char* kRefusedLogin = "Err: 601";

struct SlaveSendRequest {
  std::string user;
  std::string password;
  int category = 4;
  int encoding = 0;
  int priority = 2;
  std::vector<std::string> numbers;
  std::string text;  // as carried: grouped for encodings 2 and up
};

// The fixed part of a request, up to and including "to=".
std::string build_send_request_head(std::string_view user, std::string_view password,
                                    int encoding, int priority);
// One number as the list carries it: "\"N\"," (the last comma is dropped
// from the list).
std::string quoted_number(std::string_view number);
// The whole line, "\r\n" included.
std::string build_send_request(const SlaveSendRequest& request);
// A line that begins "/sendmsg?" (its "\r\n" optional). Fails for a missing
// user, passwd, enc, priority, to or text field, a number that is not
// decimal and a "to" list that is not quoted numbers.
Parsed<SlaveSendRequest> parse_send_request(std::string_view line);

// "abcd1234" -> "abcd;1234": groups of four joined by ";".
std::string group_text(std::string_view text);
// The inverse: every fifth character (a ";") removed.
std::string ungroup_text(std::string_view text);

// The request as it may be logged: the value after "passwd=" left out.
std::string redact_send_request(std::string_view request);

struct SlaveReply {
  std::string word;
  uint32_t message_id = 0;
  int load = 0;
};

// "word id load\r\n".
std::string build_slave_reply(std::string_view word, uint32_t message_id, int load);
// "Err: <code> <text>\r\n".
std::string build_slave_error(int code, std::string_view text);

enum class ReplyKind { good, error, refused };
// Refused when the text holds "Err: 601", an error when it holds "Err".
ReplyKind classify_slave_reply(std::string_view reply);
// A good reply: exactly three blank-separated fields, the second and third
// decimal (line end and trailing blanks ignored).
Parsed<SlaveReply> parse_slave_reply(std::string_view reply);

}  // namespace smsgw::link
