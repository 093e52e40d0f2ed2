// The requests of the API service and its replies, as pure functions: what
// an integrator sends (the same fields whether they come as an HTTP query,
// an HTTP form post or a line on the TCP port) and the one-line answers.
//
//   | Request  | Fields                                                  |
//   |----------|---------------------------------------------------------|
//   | send     | user, password, to (numbers separated by commas), text, |
//   |          | enc 0..2 (default 0), priority 1..3 (default 2),        |
//   |          | modem 0..8 (default 0, any modem)                       |
//   | status   | user, password, id                                      |
//   | count    | user, password, and the filters below                   |
//   | recv     | user, password, limit, and the filters below            |
//   | trigger  | user, password, type ("broadcast" or "action"), text,   |
//   |          | enc 0..2, modem 0..8: the text is taken as a trigger    |
//   |          | message (a broadcast trigger's keyword, or an action)  |
//   |          | filters: from (sender), fromdate, todate (yy/mm/dd),    |
//   |          | fromtime, totime (hh:mm:ss), text                       |
//
// Replies (one line each, "\r\n" at the end):
//   send     "OK <id>"
//   status   "OK <id> <status code> <status text>"
//   errors   "Err: <code> <text>" with the codes of the API status table
//            (601 refused login, 602 parse error, 605 too many recipients,
//            606 invalid recipient, 607 no recipient, 604 text too long,
//            608 system busy, 612 system error, 613 invalid modem, 615
//            invalid encoding, 5 message id not found)
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace apiservice {

using Fields = std::map<std::string, std::string>;

// A refusal: the code of the status table and its text.
struct ApiError {
  int code = 602;
  std::string text() const;
};

inline constexpr size_t kMaxRecipients = 2000;
inline constexpr size_t kMaxNumberLength = 50;
// A message of the send interface: at most what one submitted job file
// carries beside its recipients.
inline constexpr size_t kMaxTextLength = 4096;

struct SendRequest {
  std::string user;
  std::string password;
  std::vector<std::string> numbers;
  std::string text;
  int encoding = 0;
  int priority = 2;
  int modem = 0;
  // A trigger request instead of a send: "api2" (broadcast) or "api3"
  // (action); numbers are then empty.
  std::string trigger;
};

struct StatusQuery {
  std::string user;
  std::string password;
  uint32_t id = 0;
};

struct RecvQuery {
  std::string user;
  std::string password;
  bool count_only = false;
  std::optional<long> limit;
  std::optional<std::string> from, fromdate, todate, fromtime, totime, text;
};

template <class T>
struct Checked {
  std::optional<T> value;
  ApiError error;
};

Checked<SendRequest> parse_send(const Fields& fields);
// A trigger request: the send's fields without "to", and "type".
Checked<SendRequest> parse_trigger(const Fields& fields);
Checked<StatusQuery> parse_status(const Fields& fields);
Checked<RecvQuery> parse_recv(const Fields& fields, bool count_only);

// The text of an API status code ("Done", "Request Received", ...).
std::string status_text(int code);

std::string send_reply(uint32_t id);
std::string status_reply(uint32_t id, int status);
std::string error_reply(const ApiError& error);
// The HTTP status code that goes with a refusal.
int http_status_of(const ApiError& error);

// The fields of a query string ("a=1&b=x%20y"), percent-decoded with "+"
// as a blank. A field given twice keeps its first value.
Fields parse_query(std::string_view query);
std::string percent_decode(std::string_view text);

// A line request of the TCP port: "/<request>?<query>" up to the line end.
struct LineRequest {
  std::string name;  // "send", "status", "count", "recv", "sendmsg"
  std::string query;
};
std::optional<LineRequest> parse_line_request(std::string_view line);

}  // namespace apiservice
