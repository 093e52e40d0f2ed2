// boa.conf's port and the rendering of lighttpd's configuration.
#include "platform/webserver/server_config.h"

#include <cctype>

namespace webserver {

namespace {

bool plain(std::string_view value) {
  for (char c : value)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

void replace_all(std::string& text, std::string_view key, std::string_view value) {
  // The search goes on behind the inserted value, so a value that contains its own key is not
  // replaced again and the loop ends.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
}

}  // namespace

std::optional<int> parse_boa_port(std::string_view conf) {
  while (!conf.empty()) {
    size_t end = conf.find('\n');
    std::string_view line = conf.substr(0, end);
    conf = end == std::string_view::npos ? std::string_view() : conf.substr(end + 1);
    // Case and the single space count: "port 80" or an indented line is passed over.
    if (!line.starts_with("Port ")) continue;
    line.remove_prefix(5);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // The first "Port " line settles the result, and a bad one is not made up for by a later one.
    // Five digits at most keep the sum at 99999 or less before the range check.
    if (line.empty() || line.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : line) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
  }
  return std::nullopt;
}

std::optional<std::string> render_config(std::string_view config_template, const ConfigValues& v) {
  if (!plain(v.root) || !plain(v.bind) || !plain(v.bin)) return std::nullopt;
  std::string environment;
  for (const auto& [key, value] : v.environment) {
    if (!plain(key) || !plain(value)) return std::nullopt;
    // Two entries come out as "PATH" => "/bin", "SMSGW_ROOT" => "/r", with no comma at either end;
    // no entries leave the text empty.
    if (!environment.empty()) environment += ", ";
    environment += "\"" + key + "\" => \"" + value + "\"";
  }
  std::string out(config_template);
  replace_all(out, "@ROOT@", v.root);
  replace_all(out, "@PORT@", std::to_string(v.port));
  replace_all(out, "@BIND@", v.bind);
  replace_all(out, "@BIN@", v.bin);
  // The environment goes in last, so a value there that reads "@ROOT@" or "@PORT@" stays as it is.
  replace_all(out, "@ENV@", environment);
  return out;
}

}  // namespace webserver
