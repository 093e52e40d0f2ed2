// Requests to msgcore and confsh.
#include "web/server_requests.h"

#include <sys/socket.h>

#include <cstdlib>

#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/frontend_framing.h"
#include "web/login_rules.h"
#include "web/session_table.h"

namespace web {

namespace {

struct Prefix {
  std::string_view text;
  size_t compared;
};

constexpr Prefix kMsgcorePrefixes[] = {
    {"get-sms", 7},       {"add-sms", 7},          {"del-sms", 7},  {"send-sms", 8},
    {"edit-sms", 8},      {"sms-modem-reset", 13}, {"CSVFILE", 7},  {"CSVEXPORT", 9},
    {"set-sms-http", 12}, {"sms-jobs-cancel", 15},
};

// Successful exchanges are traced only when SMSGW_WEB_TRACE is set: a line
// to the system log costs as much as the exchange itself.
bool trace_every_exchange() {
  static const bool on = [] {
    const char* v = std::getenv("SMSGW_WEB_TRACE");
    return v != nullptr && *v != '\0';
  }();
  return on;
}

// One debug line per exchange, after it: the server, the command word (not
// the request: requests may carry passwords) and the byte counts.
void trace(std::string_view server, std::string_view request, size_t sent, std::string_view outcome) {
  std::string line = "sendto ";
  line.append(server).append(" size_of_buffer ").append(std::to_string(sent));
  line.append(" buff ").append(request.substr(0, std::min(request.find(' '), size_t{32})));
  line.append(", ").append(outcome);
  smsgw::debug_log("cgi_common_api", "cli_set_parameter", line);
}

// The reply on fd, awaited for at most the options' bound.
std::string receive_reply(int fd, std::string_view server, std::string_view request, size_t sent,
                          const RequestOptions& options) {
  std::optional<smsgw::Datagram> reply;
  if (smsgw::wait_readable(fd, options.reply_wait)) reply = smsgw::receive_datagram(fd, kReplyMax);
  if (!reply) {
    trace(server, request, sent, "no reply");
    return kNoReply;
  }
  if (trace_every_exchange())
    trace(server, request, sent, "recvfrom " + std::string(server) + " n " + std::to_string(reply->bytes.size()));
  return reply_text(reply->bytes);
}

// The socket of one exchange: the caller's (stale replies read past), or a
// fresh one owned here.
class ExchangeSocket {
 public:
  explicit ExchangeSocket(const RequestOptions& options) : fd_(options.socket) {
    if (fd_ < 0) {
      own_ = smsgw::udp_socket();
      fd_ = own_.get();
      return;
    }
    char stale[16];
    while (::recv(fd_, stale, sizeof stale, MSG_DONTWAIT) >= 0) {
    }
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  smsgw::UniqueFd own_;
  int fd_;
};

std::string framed_exchange(std::string_view request, const std::vector<std::string>& datagrams,
                            const RequestOptions& options) {
  ExchangeSocket fd(options);
  if (!fd) return kNoReply;
  // Header and text in one call: a form killed in between would leave
  // msgcore waiting a second for a text that never comes.
  if (!smsgw::udp_send_pair_to(fd.get(), kMsgcorePort, datagrams[0], datagrams[1])) return kNoReply;
  return receive_reply(fd.get(), "msgcore", request, datagrams[1].size(), options);
}

std::string fixed_exchange(std::string_view request, const RequestOptions& options) {
  ExchangeSocket fd(options);
  if (!fd) return kNoReply;
  if (!smsgw::udp_send_to(fd.get(), kConfshPort, build_fixed_request(request))) return kNoReply;
  if (options.no_wait) {
    if (trace_every_exchange()) trace("confsh", request, kFixedRequestSize, "not waiting for the reply");
    return "SUCCESS";
  }
  return receive_reply(fd.get(), "confsh", request, kFixedRequestSize, options);
}

}  // namespace

Server route_request(std::string_view request) {
  for (const Prefix& p : kMsgcorePrefixes)
    if (request.substr(0, p.compared) == p.text.substr(0, p.compared)) return Server::msgcore;
  return Server::confsh;
}

std::vector<std::string> build_framed_request(std::string_view request) {
  std::string text = replace_percent_with_space(request, kFramedBlankMarker);
  std::optional<smsgw::link::FramedRequest> framed = smsgw::link::build_request(text);
  if (!framed) return {};
  return {std::move(framed->header), std::move(framed->text)};
}

std::string build_fixed_request(std::string_view request) {
  std::string out(request.substr(0, kFixedRequestSize - 1));
  out.resize(kFixedRequestSize, '\0');
  return out;
}

std::string reply_text(std::string_view datagram) { return smsgw::link::parse_reply(datagram); }

bool request_fits(std::string_view request, Server server) {
  if (request.find('\0') != std::string_view::npos) return false;
  if (server == Server::confsh)
    return request.size() < kFixedRequestSize && request.find_first_of("\r\n") == std::string_view::npos;
  return !build_framed_request(request).empty();
}

std::string exchange_with_server(std::string_view request, const RequestOptions& options) {
  if (request.find('\0') != std::string_view::npos) return kBadRequest;
  if (route_request(request) == Server::msgcore) {
    std::vector<std::string> datagrams = build_framed_request(request);
    return datagrams.empty() ? kBadRequest : framed_exchange(request, datagrams, options);
  }
  if (!request_fits(request, Server::confsh)) return kBadRequest;
  return fixed_exchange(request, options);
}

std::string cli_set_parameter(std::string_view request, int id, const RequestOptions& options) {
  if (check_userid(id) != 1) return kTimeout;
  return exchange_with_server(request, options);
}

}  // namespace web
