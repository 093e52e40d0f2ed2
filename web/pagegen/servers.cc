// Requests to the SMS server, the configuration manager, the stores and
// the modem drivers.
#include "web/pagegen/servers.h"

#include <signal.h>

#include "common-quillon/datagram.h"
#include "common-quillon/time_scale.h"
#include "web/server_requests.h"

namespace pagegen {

namespace {

// A store that does not answer within this time counts as busy.
constexpr smsgw::seconds kStoreWait{20};

}  // namespace

std::string reply_text(std::string_view datagram) {
  return std::string(datagram.substr(0, datagram.find('\0')));
}

int SocketServers::socket() {
  if (!socket_) socket_ = smsgw::udp_socket();
  return socket_.get();
}

std::string SocketServers::msgcore(std::string_view request) {
  // The page's own list requests need no session check; no reply reads as
  // "ERROR", as the buffer holds until one comes. A server that let one
  // request go unanswered is not waited for again on this page.
  if (msgcore_silent_) return "ERROR";
  std::string reply = web::exchange_with_server(request, {.socket = socket()});
  if (reply == web::kNoReply) msgcore_silent_ = true;
  return reply.starts_with(web::kTimeout) || reply == web::kBadRequest ? "ERROR" : reply;
}

std::string SocketServers::confsh(std::string_view request) {
  // A get tag is a configuration command; without the session check.
  if (confsh_silent_) return "";
  std::string reply = web::exchange_with_server(request, {.socket = socket()});
  if (reply == web::kNoReply) confsh_silent_ = true;
  return reply.starts_with(web::kTimeout) || reply == web::kBadRequest ? "" : reply;
}

std::optional<std::string> SocketServers::store_display(Store store, std::string_view request) {
  const char* own = store == Store::inbox ? "/var/run/INBOXSQL_HTML_CM_TEMP" : "/var/run/SQL_HTML_CM_TEMP";
  const char* server = store == Store::inbox ? "/var/run/INBOXSQL_HTML_CM" : "/var/run/SQL_HTML_CM";
  smsgw::UniqueFd fd = smsgw::unix_dgram_bind(own);
  if (!fd) return std::nullopt;
  std::string text(request);
  text += '\0';
  if (!smsgw::unix_send_to(fd.get(), server, text)) return std::nullopt;
  if (!smsgw::wait_readable(fd.get(), kStoreWait)) return std::nullopt;
  auto d = smsgw::receive_datagram(fd.get(), 100);
  if (!d) return std::nullopt;
  return reply_text(d->bytes);
}

void SocketServers::refresh_driver(pid_t pid, int seconds) {
  if (pid <= 0 || ::kill(pid, SIGUSR1) != 0) return;
  smsgw::scaled_sleep(smsgw::seconds(seconds));
}

std::string SocketServers::send_request(std::string_view request, int session_id) {
  return web::cli_set_parameter(request, session_id);
}

}  // namespace pagegen
