// Reading and changing the forwarder's settings.
#include "forwarder/settings.h"

#include <cctype>

namespace forwarder {
namespace {

// Reads the forwarder's settings from the text of its configuration files and applies later
// changes to them. Both read functions fetch each key through config_value, which scans the text
// from the top every time, so the order of different keys in a file rarely matters. Numbers go
// through leading_decimal, which accepts any text, while text settings are cut to 99 bytes here.
// The port stays text until port_number checks it. timer_period stands apart and derives the
// timer's wait from the interval and a file size.
std::string cut(std::string_view text) { return std::string(text.substr(0, kSettingWidth)); }

}  // namespace

std::optional<std::string> config_value(std::string_view file_text, std::string_view key) {
  while (!file_text.empty()) {
    size_t end = file_text.find('\n');
    std::string_view line = file_text.substr(0, end);
    file_text = end == std::string_view::npos ? std::string_view() : file_text.substr(end + 1);
    line = line.substr(0, kConfigLineWidth);
    if (!line.starts_with(key)) continue;
    size_t eq = line.find('=');
    // A matching line without "=" is passed over and the scan goes on, unlike an empty value,
    // which ends it below.
    if (eq == std::string_view::npos) continue;
    std::string_view value = line.substr(eq + 1);
    // Removed before the empty test, so a line "port=" ending in CR LF counts as having no value.
    if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

long leading_decimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Tested before each step, so the largest result is 100000000 * 10 + 9 = 1000000009, which
    // fits a 32-bit long and the int fields it is stored in. Further digits are ignored:
    // "12345678901" stops at 123456789.
    if (value > 100000000) break;  // far beyond any interval or flag
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

long post_interval_of(std::string_view text) {
  long value = leading_decimal(text);
  return value < 0 ? 0 : value;
}

GeneralConfig read_general_config(std::string_view file_text) {
  GeneralConfig config;
  // A key without a value leaves the default in place, so a file without a timeout means interval
  // 0, immediate mode.
  if (auto v = config_value(file_text, "timeout")) config.post_interval = post_interval_of(*v);
  if (auto v = config_value(file_text, "protocol")) config.protocol = leading_decimal(*v);
  config.status = config_value(file_text, "status");
  return config;
}

ServerSettings read_server_config(std::string_view file_text) {
  ServerSettings s;
  if (auto v = config_value(file_text, "hostname")) s.hostname = cut(*v);
  if (auto v = config_value(file_text, "port")) s.port = cut(*v);
  if (auto v = config_value(file_text, "default-page")) s.default_page = cut(*v);
  if (auto v = config_value(file_text, "authentication")) s.authentication = leading_decimal(*v);
  if (auto v = config_value(file_text, "username")) s.username = cut(*v);
  if (auto v = config_value(file_text, "password")) s.password = cut(*v);
  return s;
}

std::optional<int> port_number(std::string_view port) {
  // Five digits at most keep the value below 100000, so it cannot overflow before the range test.
  // Leading zeros pass: "00080" is 80, while "65536" is refused.
  if (port.empty() || port.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

SettingEffect apply_set_sms(Settings& settings, std::string_view server, std::string_view key,
                            std::string_view value) {
  if (server != "1") return SettingEffect::kNone;
  ServerSettings& s = settings.server;
  if (key == "hostname") s.hostname = cut(value);
  else if (key == "port") s.port = cut(value);
  else if (key == "username") s.username = cut(value);
  else if (key == "password") s.password = cut(value);
  else if (key == "authentication") s.authentication = leading_decimal(value);
  else if (key == "default_page") s.default_page = value == "]NULL[" ? "" : cut(value);
  else if (key == "protocol") settings.protocol = leading_decimal(value);
  else if (key == "status") {
    if (value == "enable") {
      settings.enabled = true;
      return SettingEffect::kStatusEnable;
    }
    // The enabled flag is left as it was, so the caller can still see whether the forwarder was
    // on.
    return SettingEffect::kStatusOther;
  }
  return SettingEffect::kNone;
}

}  // namespace forwarder

namespace forwarder {

long timer_period(long post_interval, long long inbox_bytes) {
  long long a = inbox_bytes / 1048576;
  // With an interval of 10, an inbox of 3 MiB gives 7, and one of 7 MiB is outside the range and
  // gives the full 10. An interval of 3 less 5 would be -2, which the next line raises to 1.
  long period = (a >= 1 && a <= 6) ? post_interval - static_cast<long>(a) : post_interval;
  return period < 1 ? 1 : period;
}

}  // namespace forwarder
