// cli_set_parameter: the one way the web side talks to the two local
// servers. A request of a known session goes either to msgcore (framed, UDP
// 127.0.0.1:20205) or to confsh (fixed size, UDP 127.0.0.1:32000), chosen by
// the start of its text, and the reply text comes back.
//
//   framed (msgcore)  datagram 1: the text's length, "%d" NUL-padded to 6 bytes
//                     datagram 2: the text, every "*^*" made one blank, no NUL
//                     reply:      one datagram, at most 1024 bytes read
//   fixed (confsh)    one datagram of exactly 1024 bytes: text, NUL, zeros
//                     reply:      one datagram of 1024 bytes, text up to its NUL
//
// Prefixes that go to msgcore (characters compared): get-sms 7, add-sms 7,
// del-sms 7, send-sms 8, edit-sms 8, sms-modem-res 13, CSVFILE 7, CSVEXPORT 9,
// set-sms-http 12, sms-jobs-cancel 15; every other request goes to confsh.
//
// Replies: the server's text; "TIMEOUT" when the session id is unknown
// (nothing is sent); "SUCCESS" at once for a fixed request in no-wait mode.
// Each reply is awaited for at most kReplyWait (scaled by SMSGW_TIME_SCALE);
// a server that does not answer in time, or cannot be reached, gives
// kNoReply, which callers take as a refused request (it begins "TIMEOUT")
// and the form handler shows as an error (it holds ":").
//
// Debug trace (system log, LOG_DEBUG): a server that does not answer, always;
// every exchange when SMSGW_WEB_TRACE is set. A line names the server, the
// command word and the byte counts, never the request (it may hold a password).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/time_scale.h"

namespace web {

inline constexpr uint16_t kMsgcorePort = 20205;
inline constexpr uint16_t kConfshPort = 32000;
inline constexpr size_t kFixedRequestSize = 1024;
inline constexpr size_t kReplyMax = 1024;
inline constexpr std::string_view kFramedBlankMarker = "*^*";
inline constexpr const char* kTimeout = "TIMEOUT";
inline constexpr const char* kNoReply = "TIMEOUT:No reply from the server";
inline constexpr const char* kBadRequest = "ERROR:Invalid request";
// Long enough for a CSV import of a full address book or a handler that
// waits for a restart; short enough that a dead server does not hang the page.
inline constexpr smsgw::seconds kReplyWait{60};

enum class Server { msgcore, confsh };

// Which server the request text is for.
Server route_request(std::string_view request);

// The two datagrams of a framed request (length header, then the text with
// every "*^*" replaced by one blank); none for a text that cannot be framed
// (empty, or over 99999 bytes).
std::vector<std::string> build_framed_request(std::string_view request);
// The 1024-byte datagram of a fixed request; the text must be at most 1023
// bytes (check with request_fits first).
std::string build_fixed_request(std::string_view request);
// The reply text of a received datagram: up to its first NUL, at most 1023
// bytes.
std::string reply_text(std::string_view datagram);

// False for text that would not reach its server as it stands: a NUL
// anywhere; for confsh more than 1023 bytes or a line end (confsh stops
// reading there); for msgcore nothing or more than 99999 bytes.
bool request_fits(std::string_view request, Server server);

struct RequestOptions {
  // Fixed requests are sent without waiting: for posts after which the unit
  // changes its address or resets. The reply is then "SUCCESS".
  bool no_wait = false;
  // The bound of the wait for the reply (nominal, scaled). A page's get
  // tags may want less than a form's commands, whose handlers can be slow.
  smsgw::microseconds reply_wait = kReplyWait;
  // An unbound UDP socket of the caller's to send from and receive on, for
  // a caller that makes many requests one after the other (a page's get
  // tags); -1 opens a socket for the request. A reply left on it by an
  // earlier request that was given up is read past before sending.
  int socket = -1;
};

// Sends the request for the session id and returns the reply text (see the
// top of this file). A request that does not fit is not sent: kBadRequest.
std::string cli_set_parameter(std::string_view request, int id, const RequestOptions& options = {});

// The exchange without the session check, for the page generator's own get
// tags and for tests.
std::string exchange_with_server(std::string_view request, const RequestOptions& options = {});

}  // namespace web
