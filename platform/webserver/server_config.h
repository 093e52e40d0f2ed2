// The web server's configuration for a root: the port of
// /var/config/boa.conf ("Port <n>") and lighttpd's configuration rendered
// from /etc/boa/lighttpd.conf.in (placeholders @ROOT@, @PORT@, @BIND@,
// @BIN@, @ENV@).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webserver {

inline constexpr const char* kBoaConf = "/var/config/boa.conf";
inline constexpr const char* kConfigTemplate = "/etc/boa/lighttpd.conf.in";
inline constexpr const char* kRenderedConfig = "/var/run/boa/lighttpd.conf";
inline constexpr int kDefaultPort = 80;

// The port of the first "Port <n>" line; nothing when there is none or it
// is not a port number.
std::optional<int> parse_boa_port(std::string_view boa_conf);

struct ConfigValues {
  std::string root;  // "" on the unit
  int port = kDefaultPort;
  std::string bind = "0.0.0.0";
  std::string bin;  // the root's /bin
  // Passed to every program the server runs (the root, the time scale, PATH).
  std::vector<std::pair<std::string, std::string>> environment;
};

// The template with its placeholders filled; nothing when a value holds a
// character a lighttpd string cannot carry as it is (a quote, a backslash,
// a control character).
std::optional<std::string> render_config(std::string_view config_template, const ConfigValues& values);

}  // namespace webserver
