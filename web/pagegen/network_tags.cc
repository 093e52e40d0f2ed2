// Tags of the network and administration settings pages: option lists of
// the named networks, services, servers and interfaces, the admin lists,
// and where the browser reaches the unit.
#include <cstdlib>

#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

void option(Page& p, std::string_view value, std::string_view text) {
  p << "<option value=\"" << html(value) << "\">" << html(text) << "</option>\n";
}

// Each non-comment line of a list file, split into words.
std::vector<std::vector<std::string_view>> list_lines(const std::string& bytes) {
  // The words are views into the caller's bytes. That is why callers keep the file text in a named
  // local for the whole loop: a temporary passed in a range-for header would be gone before the
  // first pass.
  std::vector<std::vector<std::string_view>> out;
  for (std::string_view line : split_lines(bytes)) {
    auto w = words(line);
    // Dropping lines without words is what lets callers use w[0] unchecked; any later word needs a
    // size check. The comment mark is looked for in the first word, so an indented comment is
    // dropped too.
    if (!w.empty() && !w[0].starts_with("#")) out.push_back(std::move(w));
  }
  return out;
}

bool interface_network(std::string_view name) {
  // WLAN needs its own test because it begins with neither LAN nor WAN. Numbered names such as
  // WAN2 match by prefix.
  return name.starts_with("LAN") || name.starts_with("WAN") || name.starts_with("WLAN");
}

}  // namespace

void modelno(Page& p, const Args&) { p << p.unit.lan_ports; }

void model_info(Page& p, const Args& a) {
  std::string_view what = arg(a, 0);
  bool wireless = p.unit.wireless == 1;
  // The argument must be spelled exactly like this. Any other argument, or none, falls through to
  // the plain wireless answer.
  if (what == "wifi-independant")
    p << ((wireless && p.unit.wifi_independent) ? "1" : "0");
  else
    p << (wireless ? "1" : "0");
}

void networklist(Page& p, const Args& a) {
  std::string_view filter = arg(a, 0);
  // The file under /var/run wins when it can be read, even if it is empty; otherwise the
  // configured one is used. With neither, the list holds at most "Any".
  std::string bytes = read_file("/var/run/networks").value_or(read_file("/var/config/networks").value_or(""));
  bool wlan = p.unit.wireless == 1 && p.unit.wifi_independent;
  if (filter != "no_any" && filter != "host") option(p, "Any", "Any");
  for (const auto& w : list_lines(bytes)) {
    std::string_view name = w[0];
    // "Any" was already decided above from the filter. Taking it from the file as well would list
    // it twice or defeat "no_any".
    if (name == "Any") continue;
    if (name.starts_with("WAN2") && p.unit.wan_ports != 2) continue;
    if (name.starts_with("WLAN") && !wlan) continue;
    if (filter == "host" && (w.size() < 3 || w[2] != "255.255.255.255")) continue;
    option(p, name, name);
  }
}

void networklist_wointerface(Page& p, const Args&) {
  const std::string file_text = read_file("/var/config/networks").value_or("");
  for (const auto& w : list_lines(file_text)) {
    // Leaves out interface networks and single hosts. A line without a mask counts as neither and
    // stays in the list.
    if (interface_network(w[0]) || (w.size() >= 3 && w[2] == "255.255.255.255")) continue;
    option(p, w[0], w[0]);
  }
}

void servicelist(Page& p, const Args&) {
  const std::string file_text = read_file("/var/config/services").value_or("");
  for (const auto& w : list_lines(file_text)) option(p, w[0], w[0]);
}

void service_type_array(Page& p, const Args&) {
  // The index follows the order of the services file, as the options of servicelist do, so entry n
  // belongs to option n. A service without a second word still gets an empty entry; skipping it
  // would shift all later ones.
  int n = 0;
  const std::string file_text = read_file("/var/config/services").value_or("");
  for (const auto& w : list_lines(file_text))
    p << "prtocolArr[" << n++ << "]=\"" << js(w.size() > 1 ? w[1] : "") << "\";\n";
}

void interface(Page& p, const Args& a) {
  std::string_view what = arg(a, 0);
  const char* file = what == "ext_name_server"  ? "/var/config/resolv.conf"
                     : what == "wins_name_server" ? "/var/config/wins"
                     : what == "alias"            ? "/var/config/if-aliases"
                                                  : nullptr;
  if (!file) return;
  const std::string file_text = read_file(file).value_or("");
  for (const auto& w : list_lines(file_text)) {
    // The && chain is evaluated before the ?:, so a resolv.conf line "nameserver X" gives X, while
    // any other line, in any of the files, gives its first word.
    std::string_view value = what == "ext_name_server" && w[0] == "nameserver" && w.size() > 1 ? w[1] : w[0];
    // An alias is identified by its first two words together, so both go into the submitted value
    // as well as the text. An alias line of one word takes the branch below.
    if (what == "alias" && w.size() > 1) {
      std::string text = std::string(w[0]) + " " + std::string(w[1]);
      option(p, text, text);
    } else {
      option(p, value, value);
    }
  }
}

void interfacelist(Page& p, const Args&) {
  // A unit with wireless 1, independent wifi and two WAN ports gets br0, ra0, eth0 and eth2, in
  // that order. Without wireless, LAN is eth1 and the WLAN entry is missing.
  option(p, p.unit.wireless ? "br0" : "eth1", "LAN");
  if (p.unit.wireless == 1 && p.unit.wifi_independent) option(p, "ra0", "WLAN");
  option(p, "eth0", "WAN1");
  if (p.unit.wan_ports == 2) option(p, "eth2", "WAN2");
}

void admin_networks(Page& p, const Args& a) {
  bool allowed = arg(a, 0) == "allowed";
  std::string admin = read_file("/var/config/admin_networks").value_or("");
  auto listed = split_lines(admin);
  const std::string file_text = read_file("/var/config/networks").value_or("");
  for (const auto& w : list_lines(file_text)) {
    bool in = false;
    for (std::string_view l : listed) in = in || (!l.empty() && words(l)[0] == w[0]);
    // One loop serves two complementary lists: "allowed" gives the networks named in the admin
    // file, any other argument gives the rest. Names and order come from the networks file, so an
    // admin entry that is not defined there appears in neither.
    if (in == allowed) option(p, w[0], w[0]);
  }
}

void admin_emailid(Page& p, const Args&) {
  const std::string file_text = read_file("/var/config/admin_emailid").value_or("");
  // Takes whole lines instead of going through list_lines, so an entry containing blanks stays in
  // one piece.
  for (std::string_view line : split_lines(file_text))
    if (!line.empty()) option(p, line, line);
}

void admin_email_notify(Page& p, const Args& a) {
  bool send = arg(a, 0) == "send";
  const std::string file_text = read_file("/var/config/email_notify").value_or("");
  for (const auto& w : list_lines(file_text)) {
    bool on = w.size() > 1 && w[1] == "enable";
    // "send" lists the entries that are enabled, any other argument lists the others. An entry
    // without a second word counts as not enabled.
    if (on == send) option(p, w[0], w[0]);
  }
}

void allowednetworks(Page& p, const Args&) {
  // Numbers the rows from 1, for the row class and to keep the ids unique: allowed_edit1,
  // allowed_delete1, allowed_edit2 and so on.
  long n = 1;
  const std::string file_text = read_file("/var/config/allowed_networks").value_or("");
  for (const auto& w : list_lines(file_text)) {
    std::string net(w[0]), mask(w.size() > 1 ? w[1] : "");
    // The same values are escaped in two ways: html for the cell text, js_attr where they stand in
    // a quoted script string inside an onclick attribute.
    p << "<tr class=\"" << row_class(n) << "\"><td>" << html(net) << "</td><td>" << html(mask)
      << "</td><td><a href=\"#\" id=\"allowed_edit" << n << "\" onclick=\"return editAllowed('" << js_attr(net) << "','"
      << js_attr(mask) << "')\">Edit</a></td><td><a href=\"#\" id=\"allowed_delete" << n << "\" onclick=\"return deleteAllowed('"
      << js_attr(net) << "','" << js_attr(mask) << "')\">Delete</a></td></tr>\n";
    ++n;
  }
}

namespace {

std::string boa_port() {
  // The upgrade copy is searched first. A file that is missing or has no usable Port line passes
  // the search on to the next, and 80 is the answer when both fail.
  for (const char* f : {"/var/upgrade/config/boa.conf", "/var/config/boa.conf"}) {
    auto bytes = read_file(f);
    if (!bytes) continue;
    for (std::string_view line : split_lines(*bytes)) {
      auto w = words(line);
      if (w.size() >= 2 && w[0] == "Port") return std::string(w[1]);
    }
  }
  return "80";
}

// The address of the interface the request came in on.
std::string server_address() {
  const char* addr = std::getenv("SERVER_ADDR");
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  return addr ? addr : "";
}

}  // namespace

void redirect(Page& p, const Args& a) {
  std::string_view what = arg(a, 0);
  if (what == "redirectport")
    p << html(boa_port());
  else if (what == "redirectip")
    p << html(config_value("/var/run/ip-redirect", "ip-address").empty() ? server_address()
                                                                          : config_value("/var/run/ip-redirect", "ip-address"));
}

void ip_redirect(Page& p, const Args& a) {
  std::string_view what = arg(a, 0);
  // Unlike redirect, this prints the stored values as they are: "redirectport" is the port in the
  // redirect file, not the web server's, and an empty address stays empty. An unknown argument
  // leaves key null and prints nothing.
  const char* key = what == "redirectip" ? "ip-address" : what == "redirectport" ? "port" : what == "httppage" ? "page" : nullptr;
  if (key) p << html(config_value("/var/run/ip-redirect", key));
}

void http_access(Page& p, const Args&) {
  std::string port = boa_port();
  // Port 80 is the HTTP default and is left out; with port 8080 the result ends in ":8080".
  p << html(server_address()) << (port == "80" ? "" : ":" + html(port));
}

}  // namespace pagegen
