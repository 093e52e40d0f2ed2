// Handlers of the system settings: time synchronisation, remote and local
// syslog, the automatic reboot, implicit saving, the firmware version, and
// ping and traceroute through the tools script.
#include <ctime>

#include "confsh/cli_file_functions.h"
#include "confsh/handler_support.h"
#include "confsh/handlers.h"
#include "common-quillon/process_runner.h"
#include "confsh/time_checks.h"
#include "confsh/value_checks.h"

namespace confsh {

namespace {

// Reads and writes the system settings under /var/config and runs the programs that act on them.
// Time settings go through a list pairing each key with its check, and syslog settings through a
// table that maps a subsystem to the line tags it covers. Several sets only store a value, and a
// separate restart command runs the init script; the reboot timer does both in one step.
constexpr const char* kSntpConfig = "/var/config/sntp_config";
constexpr const char* kRsyslogConf = "/var/config/rsyslog.conf";
constexpr const char* kSyslogdConf = "/var/config/syslogd.conf";
constexpr const char* kImplicitSave = "/var/config/implicit_save";

using Check = bool (*)(std::string_view);

bool is_short_plain(std::string_view w) { return is_plain_value(w) && w.size() <= 63; }
// A four-letter zone name is the longest accepted.
bool is_time_zone(std::string_view w) { return is_plain_value(w) && w.size() <= 4; }

struct Item {
  const char* key;
  Check check;
};

// Writes words 3.. to the items' keys; every item is tried, and a failed
// check or write makes the reply "ERROR".
std::string write_items(const Words& w, std::initializer_list<Item> items) {
  bool ok = true;
  // Words are matched to items by position alone, so the order of the list is the order of the
  // command. For sntp_general, word 3 is the server name and word 8 the offset.
  size_t i = 3;
  for (const Item& item : items) {
    const std::string& v = word(w, i++);
    // The check runs before the write, so a bad word leaves its own key alone while the others are
    // still stored. An "ERROR" reply can therefore follow a partial change.
    if (!item.check(v) || !write_kv(kSntpConfig, item.key, v)) ok = false;
  }
  return ok ? kSuccess : kError;
}

std::string get_sntp_key(const Words& w) {
  // On a get, word 3 is the name of the key to read.
  auto v = read_kv(kSntpConfig, word(w, 3));
  // Only the first letter counts: a stored "enable" is answered with kChecked, and a value not
  // starting with "e" with an empty reply.
  if (word(w, 3) == "daylight-saving") return v && !v->empty() && (*v)[0] == 'e' ? kChecked : "";
  return v.value_or("");
}

// The syslog subsystems and the tags of their lines in syslogd.conf.
struct Subsystem {
  const char* name;
  // The list must not be empty: system_log_handler reads tags[0] for a get, so the first tag
  // decides the state that is shown.
  std::vector<const char*> tags;
};

const std::vector<Subsystem>& subsystems() {
  // The table is static, so the pointers that find_subsystem hands out stay valid until the
  // program ends.
  static const std::vector<Subsystem> table = {
      {"ipsec", {"ipsec", "pluto", "netbios"}},
      {"pppdbk", {"pppdbk-pppd", "chat"}},
      {"pktfilters", {"kernel: kvgwToFWd", "kernel: kvgwThFWd", "kernel: kvgwAR", "kernel: kvgwUSR"}},
      {"pptp", {"pptp"}},
      {"dhcp_wan1", {"wan1-dhcpcd"}},
      {"dhcp_wan2", {"wan2-dhcpcd"}},
      {"pppoe_wan1", {"wan1-pppoe-pppd"}},
      {"pppoe_wan2", {"wan2-pppoe-pppd"}},
      {"ddns_wan1", {"ddns-wan1"}},
      {"ddns_wan2", {"ddns-wan2"}},
  };
  return table;
}

const Subsystem* find_subsystem(const std::string& name) {
  for (const auto& s : subsystems())
    if (name == s.name) return &s;
  return nullptr;
}

bool begins_with_tag(const std::string& line, const Subsystem& s) {
  for (const char* tag : s.tags)
    if (line.compare(0, std::char_traits<char>::length(tag), tag) == 0) return true;
  return false;
}

// The line with each blank-separated word "enable" or "disable" replaced.
std::string with_state(const std::string& line, const std::string& state) {
  std::string out;
  size_t pos = 0;
  // Splitting at each single blank keeps runs of blanks: "chat  disable" gives "chat", an empty
  // token and "disable", and becomes "chat  enable". With pos equal to the size, a last empty
  // token is handled after a trailing blank; pos then passes the size and the loop ends.
  while (pos <= line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    std::string token = line.substr(pos, end - pos);
    out += (token == "enable" || token == "disable") ? state : token;
    if (end < line.size()) out += ' ';
    pos = end + 1;
  }
  return out;
}

bool has_enable_word(const std::string& line) {
  for (const auto& token : split_request_words(line, 64))
    if (token == "enable") return true;
  return false;
}

std::string remote_syslog_get(const Words& w) {
  if (word(w, 2) == "status") {
    auto v = read_kv(kRsyslogConf, "status");
    return v && *v == "enable" ? kChecked : " ";
  }
  if (word(w, 2) == "hostip") return read_kv(kRsyslogConf, "hostip").value_or("");
  return kError;
}

}  // namespace

std::string sntp_status(Context&, const Words& w) {
  constexpr const char* kProcessStatus = "/var/config/process_status";
  // The state is kept in two places, a line in process_status and the sntp-status key; a get looks
  // only at the line.
  if (verb_is(w, "get") && w.size() == 3) return cli_line_exists(kProcessStatus, "SNTP_CLIENT") == 1 ? kChecked : "";
  if (!verb_is(w, "set") || w.size() != 4 || cli_is_enable_or_disable(w[3].c_str()) != 1) return kError;
  bool ok;
  // The word is already known to be "enable" or "disable", so its first letter is enough. In both
  // branches the key is written only if the line was changed successfully.
  if (w[3][0] == 'd')
    ok = cli_remove_line(kProcessStatus, "SNTP_CLIENT") == 1 && write_kv(kSntpConfig, "sntp-status", "disable");
  else
    ok = cli_add_line(kProcessStatus, "SNTP_CLIENT") == 1 && write_kv(kSntpConfig, "sntp-status", "enable");
  return ok ? kSuccess : kError;
}

std::string sntp_general(Context&, const Words& w) {
  // Nine words are the three command words and six values; further words are ignored.
  if (verb_is(w, "set") && w.size() >= 9)
    return write_items(w, {{"ntp-server-name", is_host_name}, {"polling-time", is_decimal},
                           {"time-zone", is_time_zone}, {"time-zone-offset", is_time_zone_offset},
                           {"daylight-saving", is_short_plain}, {"offset", is_daylight_offset}});
  if (verb_is(w, "get") && w.size() >= 3) return get_sntp_key(w);
  return kError;
}

std::string sntp_others(Context&, const Words& w) {
  // Eight values in words 3 to 10 make eleven words the minimum.
  if (verb_is(w, "set") && w.size() >= 11)
    return write_items(w, {{"start-ordinal", is_short_plain}, {"start-month", is_short_plain},
                           {"start-weekday", is_short_plain}, {"start-time", is_clock_time},
                           {"end-ordinal", is_short_plain}, {"end-month", is_short_plain},
                           {"end-weekday", is_short_plain}, {"end-time", is_clock_time}});
  if (verb_is(w, "get") && w.size() >= 3) return get_sntp_key(w);
  return kError;
}

std::string sntp_get_time(Context&, const Words&) {
  std::string zone = read_kv(kSntpConfig, "time-zone").value_or("UTC");
  if (zone.empty()) zone = "UTC";
  std::string format = "%a %b %e %H:%M:%S ";
  // The zone becomes part of a strftime format, so each "%" is doubled to print as itself: "A%B"
  // is put in as "A%%B".
  for (char c : zone) format += c == '%' ? std::string("%%") : std::string(1, c);
  format += " %Y\n";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // The stored zone is only printed; the clock time is converted with the process's own local time
  // zone.
  localtime_r(&now, &local);
  char buf[200];
  // strftime returns 0 when the text does not fit the buffer, and the reply is then empty.
  size_t n = std::strftime(buf, sizeof buf, format.c_str(), &local);
  return std::string(buf, n);
}

std::string sntp_restart(Context&, const Words& w) {
  if (w.size() < 4) return kError;
  // Any other word runs nothing and is still answered with success.
  if (w[3] == "enable") smsgw::run_program({"/sbin/msntp_init", "restart"});
  if (w[3] == "disable") smsgw::run_program({"/sbin/msntp_init", "stop"});
  return kSuccess;
}

std::string remote_syslog_status(Context&, const Words& w) {
  if (verb_is(w, "set") && w.size() == 4)
    return is_safe_argument(w[3]) && write_kv(kRsyslogConf, "status", w[3]) ? kSuccess : kError;
  if (verb_is(w, "get") && w.size() == 3) return remote_syslog_get(w);
  return kError;
}

std::string remote_syslog_hostip(Context&, const Words& w) {
  // A host of "NULL" skips this branch and, being no get, ends in kError with nothing written.
  if (verb_is(w, "set") && w.size() == 4 && w[3] != "NULL")
    return is_host_name(w[3]) && write_kv(kRsyslogConf, "hostip", w[3]) ? kSuccess : kError;
  if (verb_is(w, "get") && w.size() == 3) return remote_syslog_get(w);
  return kError;
}

std::string system_log_handler(Context&, const Words& w) {
  // A get needs a fourth word as well, though its content is not used.
  if (w.size() != 4) return kError;
  if (verb_is(w, "set") && w[2] == "restart") {
    smsgw::run_program({"/sbin/syslog_init", "restart"});
    return kSuccess;
  }
  const Subsystem* s = find_subsystem(w[2]);
  if (!s) return kError;
  auto content = read_whole_file(kSyslogdConf);
  if (verb_is(w, "get")) {
    for (const auto& line : split_lines(content.value_or(""))) {
      // A get is decided by the first line that starts with the subsystem's first tag; lines of
      // its other tags are not consulted.
      if (line.compare(0, std::char_traits<char>::length(s->tags[0]), s->tags[0]) != 0) continue;
      return has_enable_word(line) ? kChecked : " ";
    }
    // With no such line, or no readable file, a get answers kSuccess rather than a state.
    return kSuccess;
  }
  if (!verb_is(w, "set") || (w[3] != "enable" && w[3] != "disable")) return kError;
  // A set must stop here, since carrying on without the old text would replace the file with an
  // empty one.
  if (!content) return kError;
  std::vector<std::string> lines = split_lines(*content);
  for (auto& line : lines)
    if (begins_with_tag(line, *s)) line = with_state(line, w[3]);
  return replace_file_via("/var/config/temp_file.conf", kSyslogdConf, join_lines(lines)) ? kSuccess : kError;
}

std::string auto_reboot_timer(Context&, const Words& w) {
  constexpr const char* kGeneral = "/var/config/general_conf";
  if (verb_is(w, "get")) return read_kv(kGeneral, "reboot_timer").value_or("");
  if (!verb_is(w, "set") || w.size() != 3) return kError;
  // "NULL" empties the timer and stops auto_reboot without starting it again.
  if (w[2] == "NULL") {
    if (!write_kv(kGeneral, "reboot_timer", "")) return kError;
    smsgw::run_program({"killall", "auto_reboot"});
    return kSuccess;
  }
  if (!is_safe_argument(w[2]) || !write_kv(kGeneral, "reboot_timer", w[2])) return kError;
  // The new timer is already stored, and the old process is killed before another starts, so that
  // two do not run side by side.
  smsgw::run_program({"killall", "auto_reboot"});
  smsgw::start_program({"/sbin/auto_reboot"});
  return kSuccess;
}

std::string cli_implicit_save_handler(Context&, const Words& w) {
  if (verb_is(w, "set") && w.size() == 3 && w[1] == "implicit_save_period") {
    auto hours = decimal_value(w[2]);
    if (!hours || *hours == 0) return kError;
    // A new period also sets elapsed back to "1". The hours are written first, so they may have
    // changed even when the reply is an error.
    return write_kv(kImplicitSave, "hours", w[2]) && write_kv(kImplicitSave, "elapsed", "1") ? kSuccess : kError;
  }
  if (verb_is(w, "get") && w.size() == 2) return read_kv(kImplicitSave, "hours").value_or("");
  return kError;
}

std::string cli_implicit_save(Context&, const Words& w) {
  if (verb_is(w, "set") && w.size() == 4)
    return is_safe_argument(w[3]) && write_kv(kImplicitSave, "status", w[3]) ? kSuccess : kError;
  if (verb_is(w, "get") && w.size() == 3) return read_kv(kImplicitSave, "status").value_or("");
  return kError;
}

std::string get_version_handler(Context&, const Words& w) {
  if (!verb_is(w, "get")) return kError;
  for (const auto& line : split_lines(read_whole_file("/var/config/version").value_or(""))) {
    size_t at = line.find("Version :");
    if (at == std::string::npos) continue;
    // "Version :" is 9 characters long, so the search goes on right behind the colon: "Version :
    // 2.1" answers "2.1". The first line with this text decides, even if nothing follows it.
    Words rest = split_request_words(line.substr(at + 9), 1);
    return rest.empty() ? "" : rest[0];
  }
  return "";
}

std::string get_debugversion_handler(Context&, const Words& w) {
  if (!verb_is(w, "get")) return kError;
  // The file serves only as a switch: its presence allows the answer, and the text itself comes
  // from /etc/version.
  if (!file_exists("/var/config/debugversion.conf")) return "";
  return read_first_line("/etc/version", 1023).value_or("");
}

std::string ping_handler(Context&, const Words& w) {
  if (!verb_is(w, "set") || w.size() != 6) return kError;
  // All five arguments are checked before the script runs, so one refused word means that nothing
  // is started.
  for (size_t i = 1; i < 6; ++i)
    if (!is_safe_argument(w[i])) return kError;
  smsgw::run_program({"/sbin/tools.sh", w[1], w[2], w[3], w[4], w[5]});
  return kSuccess;
}

std::string traceroute_handler(Context&, const Words& w) {
  // Only words 1 and 2 are checked and passed on; later words are accepted and ignored.
  if (!verb_is(w, "set") || w.size() < 3 || !is_safe_argument(w[1]) || !is_safe_argument(w[2])) return kError;
  smsgw::run_program({"/sbin/tools.sh", w[1], w[2]});
  return kSuccess;
}

}  // namespace confsh
