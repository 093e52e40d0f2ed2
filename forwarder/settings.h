// The forwarder's settings: the post interval, the protocol and the enabled
// flag from /var/config/http_server_conf, the settings of server 1 from
// /var/config/http_server_conf_1, and the "set-sms" changes the
// configuration manager sends afterwards. Pure: the files' texts are read by
// the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace forwarder {

inline constexpr const char* kGeneralConfig = "/var/config/http_server_conf";
inline constexpr const char* kServerConfig = "/var/config/http_server_conf_1";

// Longest text setting (host name, port, page, user name, password).
inline constexpr size_t kSettingWidth = 99;
// Longest configuration line looked at.
inline constexpr size_t kConfigLineWidth = 255;

inline constexpr int kProtocolTcp = 0;
inline constexpr int kProtocolHttp = 1;

struct ServerSettings {
  std::string hostname;
  std::string port = "80";
  std::string default_page;
  int authentication = 0;
  std::string username;
  std::string password;
};

struct Settings {
  long post_interval = 0;  // seconds; 0 is immediate mode
  int protocol = kProtocolHttp;
  bool enabled = false;
  ServerSettings server;
};

// The value of the first line that begins with key (a prefix comparison):
// the text after its first "=" up to the line end. Nothing when no line
// matches, or when the first matching line has nothing after the "=" (the
// scan stops there). Only the first 255 characters of a line count.
std::optional<std::string> config_value(std::string_view file_text, std::string_view key);

// What the general file says; status is what "status" holds, if anything.
struct GeneralConfig {
  long post_interval = 0;
  int protocol = kProtocolHttp;
  std::optional<std::string> status;
};
GeneralConfig read_general_config(std::string_view file_text);
ServerSettings read_server_config(std::string_view file_text);

// A decimal number as the unit's programs read one: leading blanks, an
// optional sign, the digits that follow; 0 when there are none.
long leading_decimal(std::string_view text);
// A post interval as given: negative values count as 0.
long post_interval_of(std::string_view text);

// The port as a TCP port number; nothing unless it is a decimal number from
// 1 to 65535.
std::optional<int> port_number(std::string_view port);

// What a "set-sms" change asks of the process beside the setting itself.
enum class SettingEffect {
  kNone,          // a setting changed, or the key was unknown
  kStatusEnable,  // "status enable": stop the timer, the flag is set
  kStatusOther,   // any other status: stop the timer; end when it was enabled
};
// Applies one "set-sms" change of server 1 (other servers are ignored).
SettingEffect apply_set_sms(Settings& settings, std::string_view server, std::string_view key,
                            std::string_view value);

}  // namespace forwarder

namespace forwarder {

// The interval timer's next period: the post interval less a, the inbox
// database's size in whole MiB, when a is 1 to 6; never below 1 second.
long timer_period(long post_interval, long long inbox_bytes);

}  // namespace forwarder
