// Network tool argument lists.
#include "startScripts/user_interface_network.h"

namespace startscripts {

// Builds command lines as word lists, one element for each argument, so that values need no
// quoting. Nothing is run here, and the functions share no state.
Argv interface_up(const std::string& device, const std::string& address, const std::string& mask) {
  return {"ifconfig", device, address, "netmask", mask, "up"};
}

Argv alias_up(const std::string& device, int n, const std::string& address, const std::string& mask) {
  // Device eth0 with n 2 gives eth0:2; alias_down needs the same pair to name the same alias.
  return {"ifconfig", device + ":" + std::to_string(n), address, "netmask", mask, "up"};
}

Argv alias_down(const std::string& device, int n) {
  return {"ifconfig", device + ":" + std::to_string(n), "down"};
}

std::vector<Argv> lan_bridge() {
  // The order matters: addbr creates br0, which the later commands work on.
  return {{"brctl", "addbr", "br0"},
          {"brctl", "setfd", "br0", "5"},
          {"brctl", "addif", "br0", "eth0"},
          {"brctl", "addif", "br0", "ra0"}};
}

Argv host_route(bool add, const std::string& address, const std::string& gateway) {
  return {"/bin/route", add ? "add" : "del", "-host", address, "netmask", "255.255.255.255",
          "gw", gateway};
}

Argv default_route(bool add, const std::string& gateway) {
  return {"/bin/route", add ? "add" : "del", "default", "gw", gateway};
}

}  // namespace startscripts
