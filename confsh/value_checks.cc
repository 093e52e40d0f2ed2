// Value checks for request words.
#include "confsh/value_checks.h"

#include <string>

#include "cm/cli_common_api.h"

namespace confsh {

namespace {

// Tests request words by character set, length and range. The numeric checks build on each other:
// is_decimal bounds the length, decimal_value converts, and the port and modem checks narrow the
// range. The address checks first let only digits and dots through, so the parsing behind them
// meets no other text.
bool only_digits_and_dots(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_decimal(std::string_view w) {
  // Nine digits give at most 999999999, which fits a 32-bit long, so std::stol in decimal_value
  // cannot throw. Leading zeros pass: "0080" is 80.
  if (w.empty() || w.size() > 9) return false;
  for (char c : w)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<long> decimal_value(std::string_view w) {
  if (!is_decimal(w)) return std::nullopt;
  return std::stol(std::string(w));
}

bool is_port(std::string_view w) {
  auto v = decimal_value(w);
  return v && *v >= 1 && *v <= 65535;
}

std::optional<int> modem_number(std::string_view w) {
  auto v = decimal_value(w);
  if (!v || *v < 1 || *v > 8) return std::nullopt;
  return static_cast<int>(*v);
}

bool is_ip_address(std::string_view w) {
  return only_digits_and_dots(w) && cli_is_valid_ip(std::string(w).c_str()) == 1;
}

bool is_netmask(std::string_view w) {
  return only_digits_and_dots(w) && cli_netmask_to_prefix(std::string(w).c_str()) > 0;
}

bool is_dotted_quad(std::string_view w) {
  if (!only_digits_and_dots(w)) return false;
  int parts = 0;
  size_t i = 0;
  // The bound includes w.size() so that a trailing dot yields one more, empty part. For "1.2.3.4."
  // i reaches 8, the size, and the word is refused; with < it would pass with four parts.
  while (i <= w.size()) {
    size_t end = w.find('.', i);
    if (end == std::string_view::npos) end = w.size();
    std::string_view part = w.substr(i, end - i);
    // The order matters: std::stoi throws on an empty part and could overflow on a long one.
    if (part.empty() || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    ++parts;
    i = end + 1;
  }
  return parts == 4;
}

bool is_interface_word(std::string_view w) {
  return w == "LAN" || w == "WAN1" || w == "WAN2" || w == "WLAN";
}

bool is_interface_device(std::string_view w) {
  return w == "eth0" || w == "eth1" || w == "eth2" || w == "ra0" || w == "br0";
}

bool is_safe_argument(std::string_view w) {
  if (w.empty() || w.front() == '-') return false;
  for (char c : w)
    if (!(is_alnum(c) || c == '.' || c == '_' || c == '-' || c == ':' || c == '@' || c == '+'))
      return false;
  return true;
}

bool is_host_name(std::string_view w) {
  if (w.empty() || w.size() > 63 || w.front() == '-') return false;
  for (char c : w)
    if (!(is_alnum(c) || c == '-' || c == '.')) return false;
  return true;
}

bool is_plain_value(std::string_view w) {
  // An empty value passes. The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as
  // negative and so as control characters.
  for (char c : w)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

bool is_user_name(std::string_view w) {
  return !w.empty() && is_plain_value(w) && w.find("^|^") == std::string_view::npos &&
         w.find(':') == std::string_view::npos && w.find('/') == std::string_view::npos;
}

}  // namespace confsh
