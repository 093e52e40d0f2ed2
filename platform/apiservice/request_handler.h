// What the API service does for one request, whichever way it came (an HTTP
// query or form, a line on a port, the master's "/sendmsg?" line): checks
// the credentials, then sends, reads a status or pulls received messages.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/apiservice/api_requests.h"

namespace apiservice {

struct Reply {
  int http_status = 200;
  std::string body;
  std::string content_type = "text/plain";
};

// Which way a request came: over HTTP (replies in the XML layout of the
// inbox) or as a line (the line layout).
enum class Channel { http, line };

class RequestHandler {
 public:
  // name: "send", "status", "count", "recv"; peer: the client's address for
  // the log.
  Reply handle(std::string_view name, const Fields& fields, Channel channel,
               std::string_view peer);
  // The master's "/sendmsg?" line; the three-field reply or an "Err" text.
  std::string handle_sendmsg(std::string_view line, std::string_view peer);

 private:
  bool authenticated(const std::string& user, const std::string& password,
                     std::string_view peer);
  // Gives an id, writes the record and hands the job to msgcore.
  Checked<uint32_t> accept(const SendRequest& request);

  // Passwords already verified against the stored hash they matched: the
  // salted hash is slow on purpose, and a sender sends many messages. Held
  // in memory only; an entry is used only while user-sms holds the same
  // stored value.
  struct Verified {
    std::string stored;
    std::string password;
  };
  std::map<std::string, Verified, std::less<>> verified_;
};

}  // namespace apiservice
