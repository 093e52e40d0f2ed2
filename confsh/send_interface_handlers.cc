// Handlers of the TCP and HTTP send interfaces: their status and port in
// /var/config/api.conf, guarded by the two port checks.
#include "confsh/cli_file_functions.h"
#include "confsh/handler_support.h"
#include "confsh/handlers.h"
#include "confsh/port_checks.h"
#include "confsh/value_checks.h"

namespace confsh {

namespace {

// Serves get and set for two send interfaces through one routine, with a table row for each giving
// its keys, default port and refusal text. A set of the port runs the admin check and then the API
// check before it writes. Its outcome stays in ctx.port_check_failed, which the next set of the
// status reads and clears, so the two requests depend on their order.
struct SendInterface {
  const char* status_key;
  const char* port_key;
  const char* default_port;
  const char* admin_taken;
};

const SendInterface kTcp = {"tcp-status", "tcp-port", "2040",
                            "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)"};
const SendInterface kHttp = {"api-status", "api-port", "81",
                             "ERROR:Port already in use for admin access (Telnet/Dialout)"};

// A rejected port: the next status change is suppressed and the web form
// handler is told that the web server will not restart.
std::string refuse_port(Context& ctx, const char* reply) {
  ctx.port_check_failed = true;
  create_port_marker();
  return reply;
}

// The port is already held by the command's own key, so nothing is written. Unlike refuse_port
// this clears the flag, and the next status change goes through.
std::string unchanged_port(Context& ctx) {
  ctx.port_check_failed = false;
  create_port_marker();
  return kSuccess;
}

std::string change_port(Context& ctx, const SendInterface& si, const Words& w) {
  const std::string& port = word(w, 4);
  if (!is_port(port)) return refuse_port(ctx, kError);
  // The admin check comes first, so a port held in both files is refused with the interface's
  // admin_taken text.
  switch (check_admin_port_conflict(w, port)) {
    case PortCheck::taken: return refuse_port(ctx, si.admin_taken);
    case PortCheck::missing_file:
      return refuse_port(ctx, "ERROR:/var/config/admin_access_ports - File not present");
    case PortCheck::unchanged: return unchanged_port(ctx);
    case PortCheck::free: break;
  }
  switch (check_api_port_conflict(w, port)) {
    case PortCheck::taken: return refuse_port(ctx, "ERROR:Port already in use by Send API");
    case PortCheck::missing_file:
      return refuse_port(ctx, "ERROR:/var/config/api.conf - File not present");
    case PortCheck::unchanged: return unchanged_port(ctx);
    case PortCheck::free: break;
  }
  ctx.port_check_failed = false;
  return write_kv(kApiConfPath, si.port_key, port) ? kSuccess : kError;
}

std::string send_interface(Context& ctx, const SendInterface& si, const Words& w) {
  const bool status = word(w, 3) == "status";
  if (verb_is(w, "get")) {
    if (status) {
      auto v = read_kv(kApiConfPath, si.status_key);
      // The first get of a missing status stores "disable" but answers empty; a missing port is
      // answered with the default just stored.
      if (!v) {
        write_kv(kApiConfPath, si.status_key, "disable");
        return "";
      }
      return checked_if_enabled(v);
    }
    auto port = read_kv(kApiConfPath, si.port_key);
    if (!port) {
      write_kv(kApiConfPath, si.port_key, si.default_port);
      return si.default_port;
    }
    return *port;
  }
  if (!verb_is(w, "set") || w.size() < 5) return kError;
  if (!status) return change_port(ctx, si, w);
  if (!is_plain_value(w[4])) return kError;
  // After a refused port the status is neither written nor followed by a restart, yet the reply is
  // success. The flag is then cleared, so only one status change is swallowed: the second one
  // after the refusal is written. A status word that fails the check above returns earlier and
  // leaves the flag set.
  if (!ctx.port_check_failed) {
    if (!write_kv(kApiConfPath, si.status_key, w[4])) return kError;
    restart_web_server();
  }
  ctx.port_check_failed = false;
  return kSuccess;
}

}  // namespace

std::string api_config_tcp(Context& ctx, const Words& w) { return send_interface(ctx, kTcp, w); }
std::string api_config_http(Context& ctx, const Words& w) { return send_interface(ctx, kHttp, w); }

}  // namespace confsh
