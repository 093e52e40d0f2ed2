// The argument lists of the network tools that bring interfaces, aliases,
// the LAN bridge and routes up and down. Pure builders: the caller checks
// every value first (addresses, netmasks, device names) and runs the list
// without a shell.
#pragma once

#include <string>
#include <vector>

namespace startscripts {

using Argv = std::vector<std::string>;

// ifconfig <dev> <address> netmask <mask> up
Argv interface_up(const std::string& device, const std::string& address, const std::string& mask);

// ifconfig <dev>:<n> <address> netmask <mask> up, or ifconfig <dev>:<n> down
Argv alias_up(const std::string& device, int n, const std::string& address, const std::string& mask);
Argv alias_down(const std::string& device, int n);

// The bridge br0 with forward delay 5 and members eth0 and ra0.
std::vector<Argv> lan_bridge();

// /bin/route add|del -host <address> netmask 255.255.255.255 gw <gateway>
Argv host_route(bool add, const std::string& address, const std::string& gateway);

// /bin/route add|del default gw <gateway>
Argv default_route(bool add, const std::string& gateway);

}  // namespace startscripts
