// Handlers of the router side: interface addresses, the host name, DNS and
// WINS servers, alias addresses, the custom default address, static routes
// and the allowed networks. Every value is checked before it reaches a file
// or a network tool, and the tools run without a shell.
#include <unistd.h>

#include <algorithm>

#include "confsh/cli_file_functions.h"
#include "confsh/handler_support.h"
#include "confsh/handlers.h"
#include "startScripts/interface_status.h"
#include "common-quillon/process_runner.h"
#include "common-quillon/root_path.h"
#include "startScripts/user_interface_network.h"
#include "confsh/value_checks.h"

namespace confsh {

namespace {

constexpr const char* kInterfaceFile = "/var/config/interface";
constexpr const char* kNetworks = "/var/config/networks";
constexpr const char* kRunNetworks = "/var/run/networks";
constexpr const char* kDefGateway = "/var/config/def_gateway";
constexpr const char* kRoutes = "/var/config/routes";
constexpr const char* kAliases = "/var/config/if-aliases";
constexpr const char* kAllowedNetworks = "/var/config/allowed_networks";
constexpr const char* kHostMask = "255.255.255.255";

Words fields(const std::string& line) { return split_request_words(line, 16); }

std::string network_of(const std::string& address, const std::string& mask) {
  auto a = parse_ipv4(address), m = parse_ipv4(mask);
  return a && m ? format_ipv4(*a & *m) : "";
}

struct Address {
  std::string address, mask;
};

// The device's line "device address netmask" of /var/config/interface.
std::optional<Address> interface_address(const std::string& device) {
  // A file that cannot be read counts as an empty one, so the caller gets nullopt in both cases.
  // The first matching line wins.
  for (const auto& line : split_lines(read_whole_file(kInterfaceFile).value_or(""))) {
    if (!line.empty() && line[0] == '#') continue;
    Words f = fields(line);
    if (f.size() >= 3 && f[0] == device) return Address{f[1], f[2]};
  }
  return std::nullopt;
}

// The names of /var/run/networks lines that a change of iface ignores.
bool skipped_in_conflict_check(const std::string& name, const std::string& iface, bool second_wan) {
  // A table can hold a name both bare and with "Interface" appended. set_interface_address writes
  // LAN and LANInterface, so both must be skipped, or setting the LAN to its present address would
  // conflict with itself.
  auto same = [&](const std::string& w) { return name == w || name == w + "Interface"; };
  if (same(iface)) return true;
  bool wan = iface == "WAN1" || iface == "WAN2";
  // A change of either WAN ignores the lines of both, so WAN1 and WAN2 may be given the same
  // network.
  if (wan && (same("WAN1") || same("WAN2"))) return true;
  // On a model without a second WAN, a WAN2 line in the table must not block an address.
  if (!second_wan && same("WAN2")) return true;
  for (const char* dyn : {"WAN1", "WAN2"})
    if (same(dyn) && startscripts::wan_is_dynamic(dyn)) return true;
  return false;
}

bool network_conflict(const std::string& iface, const std::string& address, const std::string& mask,
                      bool second_wan) {
  const std::string net = network_of(address, mask);
  for (const auto& line : split_lines(read_whole_file(kRunNetworks).value_or(""))) {
    Words f = fields(line);
    if (f.size() < 3 || skipped_in_conflict_check(f[0], iface, second_wan)) continue;
    if (f[1] == net && f[2] == mask) return true;
    // A line with the host mask holds a single address, such as the LANInterface line, so it is
    // compared with the new address itself and not with its network.
    if (f[2] == kHostMask && f[1] == address) return true;
  }
  return false;
}

// Replaces the lines of a "name ..." table whose first field is one of the
// names by the given lines (appended when none stood there).
bool rewrite_table(const std::string& path, const std::vector<std::string>& names,
                   const std::vector<std::string>& new_lines, bool create) {
  auto content = read_whole_file(path);
  // With create unset an unreadable file is refused; with it set, the table starts empty and is
  // written anew.
  if (!content && !create) return false;
  std::vector<std::string> out;
  bool placed = false;
  for (const auto& line : split_lines(content.value_or(""))) {
    Words f = fields(line);
    bool ours = !f.empty() && std::find(names.begin(), names.end(), f[0]) != names.end();
    if (!ours) {
      // Lines of other names, blank lines and comments keep their text and order.
      out.push_back(line);
    } else if (!placed) {
      // All new lines go where the first old one stood, and further old ones are dropped.
      // Duplicates of a name therefore shrink to one set of lines.
      out.insert(out.end(), new_lines.begin(), new_lines.end());
      placed = true;
    }
  }
  if (!placed) out.insert(out.end(), new_lines.begin(), new_lines.end());
  return write_whole_file(path, join_lines(out));
}

// The gateways of the interface's static routes in /var/config/routes.
std::vector<std::string> static_route_gateways(const std::string& iface) {
  std::vector<std::string> out;
  for (const auto& line : split_lines(read_whole_file(kRoutes).value_or(""))) {
    Words f = fields(line);
    if (f.size() >= 3 && f[0] == "static" && (f[1] == iface || f[1] == iface + "Interface") &&
        is_ip_address(f[2]))
      out.push_back(f[2]);
  }
  return out;
}

// Moves the host routes to the interface's static gateways from the old address to the new one. An
// old address that is empty or malformed skips the removal, and remove_only skips the adding.
void reapply_routes(const std::string& iface, const std::string& old_address,
                    const std::string& new_address, bool remove_only) {
  for (const auto& gw : static_route_gateways(iface)) {
    if (is_ip_address(old_address)) smsgw::run_program(startscripts::host_route(false, old_address, gw));
    if (!remove_only) smsgw::run_program(startscripts::host_route(true, new_address, gw));
  }
}

// Brings the eth0 aliases up again from the running copy of the alias file. The number n grows
// only for lines that pass the checks, so aliases are numbered from 0 in file order.
void reapply_lan_aliases() {
  int n = 0;
  for (const auto& line : split_lines(read_whole_file("/var/run/if-aliases").value_or(""))) {
    if (line.empty() || line[0] == '#') continue;
    Words f;
    size_t pos = 0;
    // The comparison is <= so that an empty field after a final colon is counted too: "eth0:0:"
    // gives three fields, the last one empty. Setting pos to end + 1 ends the loop after the last
    // field.
    while (pos <= line.size()) {
      size_t end = line.find(':', pos);
      if (end == std::string::npos) end = line.size();
      f.push_back(line.substr(pos, end - pos));
      pos = end + 1;
    }
    if (f.size() == 4 && f[0] == "eth0" && is_ip_address(f[2]) && is_netmask(f[3]))
      smsgw::run_program(startscripts::alias_up("eth0", n++, f[2], f[3]));
  }
}

void end_web_sessions() {
  std::string path = smsgw::root_path("/var/run/.session_file");
  ::unlink(path.c_str());
  write_whole_file("/var/run/.session_file", "");
}

// Checks everything first, then writes the files and runs the network tools. It reads w[2] to w[5]
// without a size check, so the caller must pass six words. A gateway of "NULL" means none.
std::string set_interface_address(Context& ctx, const Words& w) {
  const std::string &iface = w[2], &address = w[3], &mask = w[4], &gateway = w[5];
  if (!is_interface_word(iface) || !is_ip_address(address) || !is_netmask(mask) ||
      (gateway != "NULL" && !is_ip_address(gateway)))
    return kError;
  bool second_wan = startscripts::has_second_wan(ctx.model);
  if (network_conflict(iface, address, mask, second_wan))
    return "ERROR:Network Already Present with same IP and Mask";
  // The dereference relies on the is_interface_word check above: a name accepted there must also
  // have a base device.
  const std::string device = *startscripts::interface_base_device(iface);
  const bool bridged = startscripts::lan_wlan_bridged(ctx.model);
  // Must be read before rewrite_table replaces the line below; the old address is needed later to
  // remove its host routes, and the old network to decide about the web sessions.
  auto old = interface_address(device);
  const std::string net = network_of(address, mask);
  // Every step is taken; a file that could not be written makes the reply
  // "ERROR".
  bool ok = true;

  if (iface == "LAN") {
    // The write stands to the left of && so that it runs even when an earlier one failed; "ok &&
    // write_kv(...)" would skip it.
    ok = write_kv("/var/config/net-ip-details.conf", "ip-address", address) && ok;
    ok = write_kv("/var/config/net-ip-details.conf", "subnet-mask", mask) && ok;
    if (!old || network_of(old->address, old->mask) != net || old->mask != mask) end_web_sessions();
    auto allowed = read_whole_file(kAllowedNetworks);
    std::vector<std::string> lines = split_lines(allowed.value_or(""));
    // The first line of the allowed networks belongs to the LAN and is overwritten, while the
    // lines after it stay. The blank line gives an empty or unreadable list a first line to
    // overwrite.
    if (lines.empty()) lines.push_back("");
    lines[0] = net + " " + mask;
    ok = write_whole_file(kAllowedNetworks, join_lines(lines)) && ok;
  }
  // Unlike the other writes, a failure here ends the change at once, before an interface is
  // brought up with an address the table does not hold.
  if (!rewrite_table(kInterfaceFile, {device}, {device + " " + address + " " + mask}, true)) return kError;
  // On a bridged model the address goes to br0, though the interface table above still lists it
  // under the base device, where interface_address looks for it.
  if (iface == "LAN" && bridged) {
    for (const auto& argv : startscripts::lan_bridge()) smsgw::run_program(argv);
    smsgw::run_program(startscripts::interface_up("br0", address, mask));
  } else {
    smsgw::run_program(startscripts::interface_up(device, address, mask));
  }
  std::vector<std::string> names = {iface}, lines = {iface + " " + net + " " + mask};
  if (iface == "LAN") {
    names.push_back("LANInterface");
    lines.push_back("LANInterface " + address + " " + kHostMask);
  }
  ok = rewrite_table(kNetworks, names, lines, true) && ok;
  // The running table gets the same lines as the stored one, because network_conflict reads only
  // the running one.
  ok = rewrite_table(kRunNetworks, names, lines, true) && ok;
  if (iface == "LAN") reapply_lan_aliases();

  reapply_routes(iface, old ? old->address : "", address, false);
  // The stored LAN gateway has to be read before the write below, which replaces it when the LAN
  // itself is being changed; its default route could not be named afterwards.
  if (auto lan_gw = read_kv(kDefGateway, "LAN"); lan_gw && is_ip_address(*lan_gw))
    smsgw::run_program(startscripts::default_route(false, *lan_gw));
  if (gateway != "NULL") {
    ok = write_kv(kDefGateway, iface, gateway) && ok;
    smsgw::run_program(startscripts::default_route(true, gateway));
  } else {
    ok = write_kv(kDefGateway, iface, "") && ok;
  }
  return ok ? kSuccess : kError;
}

// The list file with one more line, unless it holds max lines already.
std::string add_limited_line(const std::string& path, const std::string& line, size_t max,
                             const char* refused) {
  auto content = read_whole_file(path);
  if (!content) return kError;
  // Checked before the limit, so repeating an entry of a full list still succeeds.
  if (cli_line_exists(path.c_str(), line.c_str()) == 1) return kSuccess;
  if (split_lines(*content).size() >= max) return refused;
  return cli_add_line(path.c_str(), line.c_str()) == 1 ? kSuccess : kError;
}

}  // namespace

std::string interface_ipmask_handler(Context& ctx, const Words& w) {
  if (verb_is(w, "get")) {
    // The interface name is not checked here: a name with no stored gateway gives an empty answer,
    // not an error.
    if (word(w, 2) == "default_gw") return read_kv(kDefGateway, word(w, 3)).value_or("");
    auto device = startscripts::interface_base_device(word(w, 2));
    if (!device) return kError;
    auto a = interface_address(*device);
    if (!a) return kError;
    if (word(w, 3) == "ipaddress") return a->address;
    if (word(w, 3) == "mask") return a->mask;
    return kError;
  }
  // Exactly six words, because set_interface_address reads up to w[5].
  if (verb_is(w, "set") && w.size() == 6) return set_interface_address(ctx, w);
  return kError;
}

std::string interface_localhost_handler(Context&, const Words& w) {
  constexpr const char* kHosts = "/var/config/hosts";
  if (verb_is(w, "get") && w.size() == 3 && w[2] == "hostname") {
    for (const auto& line : split_lines(read_whole_file(kHosts).value_or(""))) {
      if (line.compare(0, 10, "127.0.0.1\t") != 0) continue;
      size_t end = line.find('\t', 10);
      return line.substr(10, end == std::string::npos ? std::string::npos : end - 10);
    }
    return "";
  }
  if (!verb_is(w, "set") || w.size() != 4 || !is_host_name(w[3])) return kError;
  auto content = read_whole_file(kHosts);
  if (!content) return kError;
  std::vector<std::string> out;
  bool found = false;
  for (const auto& line : split_lines(*content)) {
    // Lines under ten characters, blank ones included, are not carried over into the new file.
    if (line.size() < 10) continue;
    if (line.compare(0, 10, "127.0.0.1\t") == 0) {
      size_t end = line.find('\t', 10);
      // Only the name is exchanged; the text from the second tab on, such as "\tlocalhost", is
      // kept.
      out.push_back("127.0.0.1\t" + w[3] + (end == std::string::npos ? "" : line.substr(end)));
      found = true;
    } else {
      out.push_back(line);
    }
  }
  if (!found) out.push_back("127.0.0.1\t" + w[3] + "\tlocalhost");
  if (!write_whole_file(kHosts, join_lines(out))) return kError;
  // The running host name changes only once the file is written, so a failed write leaves both as
  // they were.
  smsgw::run_program({"hostname", w[3]});
  return kSuccess;
}

std::string interface_nameserver_handler(Context&, const Words& w) {
  constexpr const char* kStatic = "/var/config/resolv.static";
  if (verb_is(w, "get")) {
    if (word(w, 3) != "LAN") return kError;
    if (word(w, 4) == "pri_dns") return read_kv(kStatic, "lanprimary").value_or("");
    if (word(w, 4) == "sec_dns") return read_kv(kStatic, "lansecondary").value_or("");
    return "";
  }
  if (!verb_is(w, "set") || w.size() < 4) return kError;
  if (w[3] == "LAN") {
    const std::string& primary = word(w, 4);
    const std::string& secondary = word(w, 5);
    // An empty word and "NULL" both mean no server; anything else must be an address. Both are
    // checked before the first file is touched.
    for (const std::string* s : {&primary, &secondary})
      if (*s != "NULL" && !s->empty() && !is_ip_address(*s)) return kError;
    std::string resolv;
    for (const std::string* s : {&primary, &secondary})
      if (*s != "NULL" && !s->empty()) resolv += "nameserver " + *s + "\n";
    // resolv.conf is replaced as a whole, so leaving out both servers empties it. The writes stop
    // at the first failure.
    if (!write_whole_file("/var/config/resolv.conf", resolv) ||
        !write_kv(kStatic, "lanprimary", null_to_empty(primary)) ||
        !write_kv(kStatic, "lansecondary", null_to_empty(secondary)))
      return kError;
    if (!resolv.empty()) {
      std::string line = w[0] + " " + w[1] + " " + w[2] + " LAN " + (primary.empty() ? "NULL" : primary) +
                         " " + (secondary.empty() ? "NULL" : secondary);
      cli_add_line("/var/config/buildrun", line.c_str());
    }
    return kSuccess;
  }
  // Without the word LAN, w[3] is itself a server address for WAN1. One address comes per command:
  // the first fills the primary, a later one the secondary.
  if (!is_ip_address(w[3])) return kError;
  const std::string lead = w[0] + " " + w[1] + " " + w[2] + " WAN1 ";
  auto primary = read_kv(kStatic, "wan1primary");
  if (!primary || primary->empty()) {
    write_kv(kStatic, "wan1primary", w[3]);
    cli_add_line("/var/config/buildrun", (lead + w[3] + " NULL").c_str());
  } else {
    write_kv(kStatic, "wan1secondary", w[3]);
    // The line recorded for the primary alone gives way to one that names both servers.
    cli_remove_line("/var/config/buildrun", (lead + *primary + " NULL").c_str());
    cli_add_line("/var/config/buildrun", (lead + *primary + " " + w[3]).c_str());
  }
  return kError;
}

std::string interface_wins_server_handler(Context&, const Words& w) {
  constexpr const char* kWins = "/var/config/wins";
  if (w.size() != 4 || !is_ip_address(w[3])) return kError;
  if (verb_is(w, "set"))
    return add_limited_line(kWins, w[3], 2, "ERROR:More than 2 wins server entries is not allowed");
  if (verb_is(w, "del")) {
    if (cli_line_exists(kWins, w[3].c_str()) != 1) return kError;
    return cli_remove_line(kWins, w[3].c_str()) == 1 ? kSuccess : kError;
  }
  return kError;
}

// Keeps the alias file, its running copy and the live interface in step. The alias number is not
// stored: it is the count of the device's lines before this one, so with two eth0 lines present a
// new one gets number 2.
std::string interface_alias_handler(Context&, const Words& w) {
  const bool set = verb_is(w, "set");
  if ((!set && !verb_is(w, "del")) || w.size() != 6) return kError;
  const std::string &device = w[3], &address = w[4], &mask = w[5];
  if (!is_interface_device(device) || !is_ip_address(address) || !is_netmask(mask)) return kError;
  const std::string line = device + ":0:" + address + ":" + mask;
  auto content = read_whole_file(kAliases);
  if (!content) return kError;
  int earlier = 0;
  bool present = false;
  for (const auto& l : split_lines(*content)) {
    if (l == line) {
      present = true;
      break;
    }
    // The colon belongs to the comparison, so that "eth1" does not also count lines of "eth10".
    if (l.compare(0, device.size() + 1, device + ":") == 0) ++earlier;
  }
  if (set) {
    if (present) return kSuccess;
    if (cli_add_line(kAliases, line.c_str()) != 1) return kError;
  } else {
    if (!present || cli_remove_line(kAliases, line.c_str()) != 1) return kError;
  }
  bool copied = copy_file(kAliases, "/var/run/if-aliases");
  // Runs even when the copy failed; the reply then reports the failure although the interface was
  // changed.
  smsgw::run_program(set ? startscripts::alias_up(device, earlier, address, mask)
                  : startscripts::alias_down(device, earlier));
  return copied ? kSuccess : kError;
}

std::string default_ip_handler(Context&, const Words& w) {
  constexpr const char* kCustom = "/var/config/custom_def";
  if (verb_is(w, "set") && w.size() == 5 && w[1] == "default_ip") {
    if (!is_ip_address(w[3]) || !is_netmask(w[4])) return kError;
    return write_kv(kCustom, "default_ip", w[3]) && write_kv(kCustom, "mask", w[4]) ? kSuccess : kError;
  }
  // The stored values are not returned: the reply only tells whether both are present.
  if (verb_is(w, "get") && w.size() == 5)
    return read_kv(kCustom, "default_ip") && read_kv(kCustom, "mask") ? kSuccess : kError;
  return kError;
}

std::string interface_ip_handler(Context&, const Words& w) {
  const bool set = verb_is(w, "set");
  if ((!set && !verb_is(w, "del")) || w.size() != 5) return kError;
  if (!is_interface_word(w[2]) || !is_ip_address(w[3]) || !is_netmask(w[4])) return kError;
  // The same address serves as old and new. For "set" each host route is removed and then added,
  // so a repeat does not pile up routes; for "del" it is only removed.
  reapply_routes(w[2], w[3], w[3], !set);
  return kSuccess;
}

std::string allowedNetwork_handler(Context&, const Words& w) {
  const bool set = verb_is(w, "set"), edit = verb_is(w, "edit"), del = verb_is(w, "del");
  if (!set && !edit && !del) return kSuccess;
  // "edit" carries two pairs of network and mask, the old and then the new; "set" and "del" carry
  // one. The even sizes keep w[i + 1] within range in the loop below.
  if ((edit && w.size() != 6) || (!edit && w.size() != 4)) return kError;
  for (size_t i = 2; i < w.size(); i += 2)
    if (!is_dotted_quad(w[i]) || !is_netmask(w[i + 1])) return kError;
  auto content = read_whole_file(kAllowedNetworks);
  if (!content) return kError;
  std::string updated;
  if (del) {
    updated = remove_allowed_network(*content, w[2], w[3]);
  } else {
    AllowedNetworksChange change = set ? add_allowed_network(*content, w[2], w[3])
                                       : edit_allowed_network(*content, w[2], w[3], w[4], w[5]);
    // A refused change returns before the write, so the file stays as it was.
    if (!change.ok) return change.old_found ? "ERROR:Network already exists" : kError;
    updated = change.content;
  }
  return write_whole_file(kAllowedNetworks, updated) ? kSuccess : kError;
}

}  // namespace confsh
