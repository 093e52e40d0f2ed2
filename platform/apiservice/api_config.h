// The send interface's settings in /var/config/api.conf (kept by confsh):
// api-status and api-port (HTTP, default 81), tcp-status and tcp-port (TCP,
// default 2040). A port listens while its status is "enable".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace apiservice {

inline constexpr const char* kApiConfPath = "/var/config/api.conf";

struct PortSetting {
  bool enabled = false;
  uint16_t port = 0;
};

struct ApiConfig {
  PortSetting http{false, 81};
  PortSetting tcp{false, 2040};
};

// The port value of the file's key, the default when it is missing, nothing
// when it is not a port.
std::optional<uint16_t> parse_port(std::string_view value, uint16_t fallback);

// Reads api.conf; nothing (with *why set) for a port that does not read.
std::optional<ApiConfig> read_api_config(std::string* why);

}  // namespace apiservice
