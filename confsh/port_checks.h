// The two port checks that guard a port change of the send interfaces, the
// web server, telnet and the dial-out lines: a port may not be one that an
// administration service (/var/config/admin_access_ports) or a send
// interface (/var/config/api.conf) already holds. The checks are pure
// functions over the files' text; the marker /var/tmp/admin_access_err
// tells the web form handler that the web server will not restart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "confsh/grammar.h"

namespace confsh {

enum class PortCheck { free, unchanged, taken, missing_file };

inline constexpr const char* kAdminPortsPath = "/var/config/admin_access_ports";
inline constexpr const char* kApiConfPath = "/var/config/api.conf";
inline constexpr const char* kPortMarkerPath = "/var/tmp/admin_access_err";

// The key of the first line "key=value" whose value begins with a digit and
// equals port exactly (lines read at most 69 characters).
std::optional<std::string> key_holding_port(std::string_view content, std::string_view port);

// The admin_access_ports key of the service that word 1 names
// ("telnet-dialout" with the dial-out line in word 3, "http", "telnet"), or
// nothing.
std::optional<std::string> admin_service_key(const Words& w);

PortCheck admin_port_check(std::optional<std::string_view> content, const Words& w,
                           std::string_view port);
PortCheck api_port_check(std::optional<std::string_view> content, const Words& w,
                         std::string_view port);

// The same checks against the files.
PortCheck check_admin_port_conflict(const Words& w, const std::string& port);
PortCheck check_api_port_conflict(const Words& w, const std::string& port);

// Creates the marker file.
void create_port_marker();

// Asks for a web server restart: unless api.conf boa-status is "reboot"
// already, writes it and starts /sbin/boa_restart with the web server's port
// as both arguments.
void restart_web_server();

}  // namespace confsh
