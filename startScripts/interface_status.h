// What the unit's interfaces are: the request words LAN, WAN1, WAN2 and
// WLAN and their devices, which interfaces the model has, and whether a WAN
// takes its address from DHCP or PPPoE.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace startscripts {

// The model has a second WAN ("-W2" in the model string).
bool has_second_wan(std::string_view model);
// The model has wireless LAN ("-WF" in the model string).
bool has_wlan(std::string_view model);
// LAN and WLAN are bridged as br0 on a unit with wireless LAN.
bool lan_wlan_bridged(std::string_view model);

// The device of an interface word: eth0, eth1, eth2, ra0 (br0 for LAN and
// WLAN when they are bridged); nothing for another word.
std::optional<std::string> interface_device(std::string_view word, bool bridged);

// The plain device of a word, ignoring any bridge (the device of the
// interface's line in /var/config/interface).
std::optional<std::string> interface_base_device(std::string_view word);

// True when the WAN word takes its address by DHCP (/var/config/dhcpcd_conf)
// or PPPoE (pppoe_status of /var/config/wan1_pppoe_conf, wan2_pppoe_conf).
bool wan_is_dynamic(std::string_view word);

}  // namespace startscripts
