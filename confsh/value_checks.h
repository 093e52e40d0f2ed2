// Checks of the values that requests carry, before they reach a file name,
// a program's arguments or a configuration line. Each returns true when the
// value may be used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace confsh {

// A decimal number without sign, at most 9 digits.
bool is_decimal(std::string_view w);

// The number of a decimal word, or nothing.
std::optional<long> decimal_value(std::string_view w);

// A decimal port from 1 to 65535.
bool is_port(std::string_view w);

// A modem number 1..8 as decimal text.
std::optional<int> modem_number(std::string_view w);

// A dotted IPv4 host address (cli_is_valid_ip) without trailing text.
bool is_ip_address(std::string_view w);

// A dotted contiguous netmask (cli_netmask_to_prefix > 0), or the host
// mask 255.255.255.255.
bool is_netmask(std::string_view w);

// A network address: four numbers 0..255 joined by dots.
bool is_dotted_quad(std::string_view w);

// One of the interface words LAN, WAN1, WAN2, WLAN.
bool is_interface_word(std::string_view w);

// A device name eth0, eth1, eth2, ra0 or br0.
bool is_interface_device(std::string_view w);

// A word that is safe as a program argument or a file-name part: letters,
// digits and . _ - : @ + only, not beginning with "-", not empty.
bool is_safe_argument(std::string_view w);

// A host name: letters, digits, "-" and ".", at most 63 characters, not
// beginning with "-".
bool is_host_name(std::string_view w);

// A value that may stand in a configuration line: no control characters.
bool is_plain_value(std::string_view w);

// A user name for the SMS user list: plain, and without "^|^" or ":".
bool is_user_name(std::string_view w);

}  // namespace confsh
