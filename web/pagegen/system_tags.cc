// System information: date, uptime, memory, model, version, MAC addresses,
// interface counters, and the name proposed for a configuration backup.
#include <cstdio>
#include <ctime>

#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/record_files.h"
#include "web/pagegen/system_values.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

namespace {

// The first line a fixed housekeeping command prints ("" when it fails).
std::string first_line_of(const char* command) {
  // popen runs the command through the shell, so redirections such as "2>/dev/null" in the command
  // text take effect. Every stream opened here must end in pclose, which also waits for the child
  // process.
  FILE* f = ::popen(command, "r");
  if (!f) return "";
  char buf[512] = {0};
  // fgets gives null when the command prints nothing, and the line is then empty. At most 511
  // characters are taken, so a longer first line is cut.
  std::string line = std::fgets(buf, sizeof buf, f) ? buf : "";
  ::pclose(f);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// A key of the boot loader's settings listing.
std::string boot_setting(std::string_view key) {
  FILE* f = ::popen("redboot_config -s 2>/dev/null", "r");
  if (!f) return "";
  std::string value;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string_view line(buf);
    // The key has to open the line, and the first line that matches decides the value.
    if (!line.starts_with(key)) continue;
    // Only leading separators go, so "key = a:b" gives "a:b" with its inner colon intact.
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '=' || line.front() == ':')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // The view points into buf, which dies with this call, so the value has to be copied out.
    value = std::string(line);
    break;
  }
  ::pclose(f);
  return value;
}

// The unit's own model text decides first; the boot loader is asked only when neither prefix
// matches, which saves starting a process.
std::string product_model(const Unit& u) {
  if (u.model.starts_with("MX-4GSM")) return "MX-4GSM";
  if (u.model.starts_with("MX-8GSM")) return "MX-8GSM";
  std::string reported = first_line_of("redboot_config -r -n model_number 2>/dev/null");
  // These reports all count as the eight-modem model. Any other report is returned unchanged,
  // including the empty string of a failed command.
  if (reported == "AUTO" || reported.starts_with("KVRVPN") || reported.starts_with("MX-8GSM")) return "MX-8GSM";
  return reported;
}

}  // namespace

// Each unit is what remains after the larger one: 93784.5 becomes 93784 seconds, which gives 1
// Days, 2 Hours, 3 Minutes, 4 Seconds.
std::string uptime_text(double seconds) {
  long s = static_cast<long>(seconds);
  char buf[96];
  // "%" and "/" bind equally from left to right, so s % 86400 / 3600 takes the rest of the day
  // first and then its hours.
  std::snprintf(buf, sizeof buf, "%ld Days, %ld Hours, %ld Minutes, %ld Seconds\n", s / 86400, s % 86400 / 3600,
                s % 3600 / 60, s % 60);
  return buf;
}

std::string version_word(const std::optional<std::string>& file) {
  if (!file) return "0.0";
  for (std::string_view line : split_lines(*file)) {
    // The marker may stand anywhere in a line, and the first line that holds it decides, even when
    // nothing follows the marker.
    size_t at = line.find("Version :");
    if (at == std::string_view::npos) continue;
    // 9 is the length of "Version :", so "Version : 1.50 beta" leaves " 1.50 beta" here and gives
    // "1.50".
    std::string_view rest = line.substr(at + 9);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Without a blank or tab the search gives npos, and substr then takes the whole rest of the
    // line.
    return std::string(rest.substr(0, rest.find_first_of(" \t")));
  }
  return "0";
}

std::string backup_file_name(int modems, std::time_t now) {
  std::tm t{};
  gmtime_r(&now, &t);
  // A fixed table keeps the month names English whatever the locale.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  // tm_mon counts from 0 and tm_year from 1900, so 11 and 109 print as Dec and 2009. Any modem
  // count other than 1 gets the "MX4-8" prefix.
  std::snprintf(buf, sizeof buf, "%s-%02d%s%04d-%02d-%02d-%02d.tar", modems == 1 ? "MX1" : "MX4-8", t.tm_mday,
                kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// The first argument selects one value; a word that matches no branch adds nothing to the page.
void system_info(Page& p, const Args& a) {
  std::string_view item = arg(a, 0);
  if (item == "date_and_time") {
    p << html(first_line_of("date"));
  } else if (item == "uptime") {
    // The file's first number is the seconds since boot; atof stops at the blank after it, so the
    // second number is ignored.
    auto up = read_file("/proc/uptime", 256);
    if (up) p << html(uptime_text(std::atof(up->c_str())));
  } else if (item == "mem_info" || item == "mem_info_free_blocks") {
    auto mem = read_file("/proc/meminfo", 65536);
    // The lines are views into this string, so it has to outlive the loop.
    const std::string file_text = mem.value_or("");
    for (std::string_view line : split_lines(file_text)) {
      bool wanted = item == "mem_info" ? line.starts_with("MemTotal:") || line.starts_with("MemFree:")
                                       : line.starts_with("MemFree:") || line.starts_with("MemAvailable:");
      if (!wanted) continue;
      // Runs of blanks shrink to one, so "MemFree:     1200 kB" prints as "MemFree: 1200 kB".
      std::string squeezed;
      for (char c : line)
        if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
      p << html(squeezed) << "<br>";
    }
  } else if (item == "product_model_no") {
    p << html(product_model(p.unit));
  } else if (item == "product_version") {
    p << html(version_word(read_file("/var/config/version")));
  } else if (item == "lan_mac_addr") {
    // eth1 is the LAN side and eth0 is WAN1, the same pairing that interface_info uses.
    p << html(boot_setting("npe_eth1_esa"));
  } else if (item == "wan1_mac_addr") {
    p << html(boot_setting("npe_eth0_esa"));
  } else if (item == "wan2_mac_addr") {
    // This item writes a whole table row, not a bare value, so a unit without a second WAN port
    // shows no empty row. The WLAN item works the same way.
    if (p.unit.wan_ports == 2)
      p << "<tr><th scope=\"row\">WAN2</th><td>" << html(boot_setting("npe_eth2_esa")) << "</td></tr>\n";
  } else if (item == "wlan_mac_addr") {
    if (p.unit.wireless != 0)
      p << "<tr><th scope=\"row\">WLAN</th><td>" << html(config_value("/var/run/wifi-mac", "wifi-mac")) << "</td></tr>\n";
  }
}

void product_info(Page& p, const Args&) {
  // The WAN port count selects both the model text and whether the WAN2 row appears.
  bool two_wan = p.unit.wan_ports == 2;
  p << "<table class=\"figures\" id=\"product_info\">\n<caption>Product Information Page</caption>\n"
    << "<tr><th scope=\"row\">Model Number</th><td>" << (two_wan ? ": KV-30 " : ": KV-20 ") << "</td></tr>\n"
    << "<tr><th scope=\"row\">Firmware Version</th><td>" << html(version_word(read_file("/var/config/version"))) << "</td></tr>\n"
    << "<tr><th scope=\"row\">LAN MAC Address</th><td>" << html(boot_setting("npe_eth1_esa")) << "</td></tr>\n"
    << "<tr><th scope=\"row\">WAN1 MAC Address</th><td>" << html(boot_setting("npe_eth0_esa")) << "</td></tr>\n";
  if (two_wan) p << "<tr><th scope=\"row\">WAN2 MAC Address</th><td>" << html(boot_setting("npe_eth2_esa")) << "</td></tr>\n";
  p << "</table>\n";
}

void interface_info(Page& p, const Args&) {
  // The file is read once, so all rows come from the same reading; when it can't be read, no row
  // is printed.
  auto dev = read_file("/proc/net/dev", 65536).value_or("");
  struct Row {
    const char* device;
    const char* label;
  };
  std::vector<Row> rows = {{"eth1", "LAN"}, {"eth0", "WAN1"}};
  if (p.unit.wan_ports == 2) rows.push_back({"eth2", "WAN2"});
  // The index grows only when a row is printed, so a missing interface does not disturb the
  // alternation of odd and even.
  long n = 1;
  for (const Row& r : rows) {
    auto counts = interface_counters(dev, r.device);
    if (!counts) continue;
    p << "<tr class=\"" << row_class(n++) << "\"><th scope=\"row\">" << r.label << "</th>\n";
    for (const std::string& c : {counts->rx_packets, counts->tx_packets, counts->rx_bytes, counts->tx_bytes})
      p << "<td class=\"normal\">" << html(c) << "</td>\n";
    p << "</tr>\n";
  }
}

std::optional<InterfaceCounters> interface_counters(std::string_view proc_net_dev, std::string_view device) {
  for (std::string_view line : split_lines(proc_net_dev)) {
    size_t colon = line.find(':');
    // The two heading lines of /proc/net/dev hold no colon and are passed over here.
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    // The whole name is compared, so "eth1" does not match "eth10".
    if (name != device) continue;
    std::vector<std::string> f;
    // Counting starts right after the colon, because a wide first number may follow it without a
    // blank.
    std::string_view rest = line.substr(colon + 1);
    size_t at = 0;
    while (at < rest.size()) {
      size_t end = rest.find(' ', at);
      if (end == std::string_view::npos) end = rest.size();
      // Columns are padded with several blanks; an empty piece between two of them is not a field.
      if (end > at) f.emplace_back(rest.substr(at, end - at));
      at = end + 1;
    }
    // Index 9 is the highest one used below, so a shorter line yields nothing.
    if (f.size() < 10) return std::nullopt;
    // Eight receive columns come first, then the transmit columns: bytes are at 0 and 8, packets
    // at 1 and 9. They stay text, so large counters cannot overflow.
    return InterfaceCounters{f[1], f[9], f[0], f[8]};
  }
  return std::nullopt;
}

// The clock is read here, which leaves backup_file_name dependent on its arguments alone.
void confFileName(Page& p, const Args&) { p << html(backup_file_name(p.unit.modems, std::time(nullptr))); }

}  // namespace pagegen
