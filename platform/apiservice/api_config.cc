// Reading the send interface's ports.
#include "platform/apiservice/api_config.h"

#include <charconv>
#include <string>

#include "cm/cli_common_api.h"

namespace apiservice {

// Turns the texts of the api.conf keys into checked settings. read_api_config fetches each key,
// taking a failed read as empty text, and parse_port gives the default for empty text. A port must
// be a whole number in 1..65535, so "80x" or "0" gives nothing, and one bad port fails the whole
// read even when its status is not "enable".
std::optional<uint16_t> parse_port(std::string_view value, uint16_t fallback) {
  if (value.empty()) return fallback;
  unsigned port = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
  if (ec != std::errc() || end != value.data() + value.size() || port == 0 || port > 65535)
    return std::nullopt;
  return static_cast<uint16_t>(port);
}

std::optional<ApiConfig> read_api_config(std::string* why) {
  ApiConfig config;
  auto read = [](const char* key) {
    std::string value;
    if (cli_read_key_value(kApiConfPath, key, value) <= 0) value.clear();
    return value;
  };
  config.http.enabled = read("api-status") == "enable";
  config.tcp.enabled = read("tcp-status") == "enable";
  auto http = parse_port(read("api-port"), 81);
  auto tcp = parse_port(read("tcp-port"), 2040);
  if (!http || !tcp) {
    *why = "api-port or tcp-port of /var/config/api.conf is not a port";
    return std::nullopt;
  }
  config.http.port = *http;
  config.tcp.port = *tcp;
  return config;
}

}  // namespace apiservice
