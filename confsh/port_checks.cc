// Port conflict checks and the web server restart.
#include "confsh/port_checks.h"

#include "confsh/cli_file_functions.h"
#include "confsh/handler_support.h"
#include "common-quillon/process_runner.h"
#include "confsh/value_checks.h"

namespace confsh {

// Decides whether a port may be given to a service, by looking it up in two key=value files, and
// asks for web server restarts. The admin and API checks work on text and share one lookup: no
// file, no holder, the command's own key or a foreign key each give a different verdict. The
// check_ functions only add the file reading.
std::optional<std::string> key_holding_port(std::string_view content, std::string_view port) {
  for (std::string line : split_lines(content)) {
    if (line.size() > 69) line.resize(69);
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view value = std::string_view(line).substr(eq + 1);
    // The comparison is on the whole text, so port "80" does not match a value of "8080" or "080".
    if (!value.empty() && value[0] >= '0' && value[0] <= '9' && value == port)
      return line.substr(0, eq);
  }
  return std::nullopt;
}

std::optional<std::string> admin_service_key(const Words& w) {
  const std::string& service = word(w, 1);
  // Commands count dial-out lines from 1 and the keys count from 0: a word 3 of "1" gives
  // "dialout-port0".
  if (service == "telnet-dialout") return "dialout-port" + std::to_string(atoi_word(word(w, 3)) - 1);
  if (service == "http") return "http-port";
  if (service == "telnet") return "telnet-port";
  return std::nullopt;
}

PortCheck admin_port_check(std::optional<std::string_view> content, const Words& w,
                           std::string_view port) {
  if (!content) return PortCheck::missing_file;
  auto key = key_holding_port(*content, port);
  if (!key) return PortCheck::free;
  // The HTTP send interface may share the web server's port; api_port_check makes the same
  // exception from the other side.
  if (word(w, 2) == "api-port" && *key == "http-port") return PortCheck::free;
  // An empty optional equals no string, so a command that names none of these services gets taken
  // here.
  if (*key == admin_service_key(w)) return PortCheck::unchanged;
  return PortCheck::taken;
}

PortCheck api_port_check(std::optional<std::string_view> content, const Words& w,
                         std::string_view port) {
  if (!content) return PortCheck::missing_file;
  auto key = key_holding_port(*content, port);
  if (!key) return PortCheck::free;
  if (word(w, 1) == "http" && *key == "api-port") return PortCheck::free;
  if (*key == word(w, 2)) return PortCheck::unchanged;
  return PortCheck::taken;
}

PortCheck check_admin_port_conflict(const Words& w, const std::string& port) {
  auto content = read_whole_file(kAdminPortsPath);
  return admin_port_check(content ? std::optional<std::string_view>(*content) : std::nullopt, w, port);
}

PortCheck check_api_port_conflict(const Words& w, const std::string& port) {
  auto content = read_whole_file(kApiConfPath);
  return api_port_check(content ? std::optional<std::string_view>(*content) : std::nullopt, w, port);
}

void create_port_marker() { write_whole_file(kPortMarkerPath, ""); }

void restart_web_server() {
  if (read_kv(kApiConfPath, "boa-status") == std::optional<std::string>("reboot")) return;
  // Written before the start, so that later calls return early for as long as the key stays
  // "reboot".
  write_kv(kApiConfPath, "boa-status", "reboot");
  std::string port = read_kv(kAdminPortsPath, "http-port").value_or("80");
  if (!is_port(port)) port = "80";
  smsgw::start_program({"/sbin/boa_restart", port, port});
}

}  // namespace confsh
