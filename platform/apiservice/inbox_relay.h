// The pull of received messages: "querycount" and "recvmsg" requests to
// inboxd on /var/run/SQL_RECVAPI, answered on /var/run/SQL_RECVAPI_TEMP in
// chunks (a datagram of two 32-bit integers, status and length, then the
// text; status 2 says more follow, 3 ends the answer).
//
// Request text (inboxd splits it at "^" and "|"; "Nil" is an absent filter):
//   "http^|^" or "tcp^|^", then "querycount^|^" number, first date, last
//   date, first time, last time, text; or "recvmsg^|^" limit and the same.
#pragma once

#include <optional>
#include <string>

#include "platform/apiservice/api_requests.h"

namespace apiservice {

inline constexpr const char* kRecvSocket = "/var/run/SQL_RECVAPI";
inline constexpr const char* kRecvReplySocket = "/var/run/SQL_RECVAPI_TEMP";

// The request text for inboxd; xml picks the HTTP clients' layout.
std::string build_recv_request(const RecvQuery& query, bool xml);

// Sends the request and gathers the chunks' texts (each awaited for at most
// 5 scaled seconds); nothing when inboxd does not answer.
std::optional<std::string> relay_to_inbox(const RecvQuery& query, bool xml);

}  // namespace apiservice
