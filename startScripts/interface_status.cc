// Interface words, devices and address sources.
#include "startScripts/interface_status.h"

#include "cm/cli_common_api.h"

namespace startscripts {

// Reads what a unit has from marks in its model string, turns request words into device names, and
// looks up in the configuration files whether a WAN gets its address dynamically. The device
// lookup does not ask the model itself: the caller tells it whether LAN and WLAN are bridged.
bool has_second_wan(std::string_view model) { return model.find("-W2") != std::string_view::npos; }
bool has_wlan(std::string_view model) { return model.find("-WF") != std::string_view::npos; }
bool lan_wlan_bridged(std::string_view model) { return has_wlan(model); }

std::optional<std::string> interface_base_device(std::string_view word) {
  if (word == "LAN") return "eth0";
  if (word == "WAN1") return "eth1";
  if (word == "WAN2") return "eth2";
  if (word == "WLAN") return "ra0";
  return std::nullopt;
}

std::optional<std::string> interface_device(std::string_view word, bool bridged) {
  if (bridged && (word == "LAN" || word == "WLAN")) return "br0";
  return interface_base_device(word);
}

bool wan_is_dynamic(std::string_view word) {
  if (word != "WAN1" && word != "WAN2") return false;
  std::string key(word), value;
  // The DHCP file is keyed by the interface word itself; PPPoE is asked only when this does not
  // say enable.
  if (cli_read_key_value("/var/config/dhcpcd_conf", key.c_str(), value) == 1 && value == "enable")
    return true;
  const char* pppoe = word == "WAN1" ? "/var/config/wan1_pppoe_conf" : "/var/config/wan2_pppoe_conf";
  value.clear();
  return cli_read_key_value(pppoe, "pppoe_status", value) == 1 && value == "enable";
}

}  // namespace startscripts
