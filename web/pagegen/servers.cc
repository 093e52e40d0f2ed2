// Requests to the SMS server, the configuration manager, the stores and
// the modem drivers.
#include "web/pagegen/servers.h"

#include <signal.h>

#include "common-quillon/datagram.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/time_scale.h"

namespace pagegen {

namespace {

constexpr uint16_t kConfshPort = 32000;
constexpr size_t kReplyLimit = 1024;
constexpr size_t kConfshDatagram = 1024;
// A page never waits forever for a server that does not answer: the SMS
// server and the configuration manager get ten seconds, the stores twenty.
constexpr smsgw::seconds kServerWait{10};
constexpr smsgw::seconds kStoreWait{20};

}  // namespace

std::string confsh_datagram(std::string_view request) {
  std::string d(request.substr(0, kConfshDatagram - 1));
  d.resize(kConfshDatagram, '\0');
  return d;
}

std::string reply_text(std::string_view datagram) {
  return std::string(datagram.substr(0, datagram.find('\0')));
}

std::string SocketServers::msgcore(std::string_view request) {
  std::string reply = "ERROR";
  auto framed = smsgw::link::build_request(request, smsgw::link::HeaderPadding::kBareDigits);
  smsgw::UniqueFd fd = smsgw::udp_bind(0, "0.0.0.0");
  if (!framed || !fd) return reply;
  if (!smsgw::udp_send_to(fd.get(), smsgw::link::kFrontendPort, framed->header) ||
      !smsgw::udp_send_to(fd.get(), smsgw::link::kFrontendPort, framed->text))
    return reply;
  if (!smsgw::wait_readable(fd.get(), kServerWait)) return reply;
  if (auto d = smsgw::receive_datagram(fd.get(), smsgw::link::kReplyReceiveSize))
    reply = smsgw::link::parse_reply(d->bytes);
  return reply;
}

std::string SocketServers::confsh(std::string_view request) {
  smsgw::UniqueFd fd = smsgw::udp_socket();
  if (!fd || !smsgw::udp_send_to(fd.get(), kConfshPort, confsh_datagram(request))) return "";
  if (!smsgw::wait_readable(fd.get(), kServerWait)) return "";
  auto d = smsgw::receive_datagram(fd.get(), kReplyLimit);
  return d ? reply_text(d->bytes) : "";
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

std::string SocketServers::send_request(std::string_view request, int) {
  // Until the web side's request module is linked, the direct send goes as
  // the framed request it is.
  return msgcore(request);
}

}  // namespace pagegen
