// Handlers of the administration: the ports of the web server, telnet and
// the dial-out lines, the redirect, the networks allowed to administer, the
// administrator's password, the mail settings and the logo.
#include "confsh/cli_file_functions.h"
#include "confsh/handler_support.h"
#include "confsh/handlers.h"
#include "common-quillon/password_hash.h"
#include "confsh/port_checks.h"
#include "common-quillon/process_runner.h"
#include "common-quillon/time_scale.h"
#include "confsh/value_checks.h"

namespace confsh {

namespace {

// Answers administration commands given as words: a get reads a configuration file, while a set or
// del checks its words, changes the file and replies with success or an error text. The commands
// that change a listening port first go through port_conflict, which also records the outcome in
// the context, and only then rewrite the service's own file and the shared list of admin ports.
// Where running programs depend on a changed setting, they are restarted from here as well.
constexpr const char* kInetdConf = "/var/config/inetd.conf";
constexpr const char* kBoaConf = "/var/config/boa.conf";
constexpr const char* kPasswordFile = "/var/config/password";
constexpr const char* kAdminEmailConf = "/var/config/admin_email.conf";

// Records the failed check in the context and creates the port marker, then passes the reply
// through so that a caller can return it directly.
std::string refuse(Context& ctx, const char* reply) {
  ctx.port_check_failed = true;
  create_port_marker();
  return reply;
}

// The two port checks; nothing when the port is free, else the reply.
std::optional<std::string> port_conflict(Context& ctx, const Words& w, const std::string& port,
                                         const char* admin_taken) {
  // Only a free answer leads on to the check against the Send API; any other one ends the command
  // with its own reply.
  switch (check_admin_port_conflict(w, port)) {
    case PortCheck::taken: return refuse(ctx, admin_taken);
    case PortCheck::missing_file:
      return refuse(ctx, "ERROR:/var/config/admin_access_ports - File not present");
    // An unchanged port counts as success, but it is still returned as a reply, so the caller
    // stops here and neither rewrites files nor restarts anything.
    case PortCheck::unchanged:
      ctx.port_check_failed = false;
      create_port_marker();
      return std::string(kSuccess);
    case PortCheck::free: break;
  }
  switch (check_api_port_conflict(w, port)) {
    case PortCheck::taken: return refuse(ctx, "ERROR:Port already in use by Send API");
    case PortCheck::missing_file: return refuse(ctx, "ERROR:/var/config/api.conf - File not present");
    case PortCheck::unchanged:
      ctx.port_check_failed = false;
      create_port_marker();
      return std::string(kSuccess);
    case PortCheck::free: break;
  }
  // Both checks found the port free. Nothing is returned, which tells the caller to go on, and no
  // marker is created on this path.
  ctx.port_check_failed = false;
  return std::nullopt;
}

bool is_comment(const std::string& line) { return !line.empty() && line[0] == '#'; }

// The port of an inetd.conf line: between the first comma and the next blank.
std::optional<std::string> inetd_port(const std::string& line) {
  size_t comma = line.find(',');
  if (comma == std::string::npos) return std::nullopt;
  // "telnet,23 stream tcp" gives "23"; without a blank the port runs to the end of the line.
  size_t blank = line.find(' ', comma + 1);
  return line.substr(comma + 1, blank == std::string::npos ? std::string::npos : blank - comma - 1);
}

// Sets the port of the k-th (from 1) non-comment line of the service,
// through /var/tmp/inetd.conf.
bool set_inetd_port(const std::string& service, long k, const std::string& port) {
  auto content = read_whole_file(kInetdConf);
  if (!content) return false;
  std::vector<std::string> lines = split_lines(*content);
  long seen = 0;
  for (auto& line : lines) {
    // The order of the tests matters: seen grows only for a non-comment line whose text before the
    // comma is exactly the service, so k counts entries of this service and not lines of the file.
    if (is_comment(line) || line.substr(0, line.find(',')) != service || ++seen != k) continue;
    size_t comma = line.find(',');
    size_t blank = line.find(' ', comma + 1);
    // With port 2323, "telnet,23 stream tcp" becomes "telnet,2323 stream tcp"; everything from the
    // blank on is kept.
    line = line.substr(0, comma + 1) + port + (blank == std::string::npos ? "" : line.substr(blank));
  }
  return replace_file_via("/var/tmp/inetd.conf", kInetdConf, join_lines(lines));
}

// The stored administrator password: the field of "admin:<stored>:".
std::optional<std::string> stored_admin_password() {
  // A missing or empty file, or a line with another beginning, gives nothing, while "admin::"
  // gives an empty string. The password handler treats both as no password stored.
  auto line = read_first_line(kPasswordFile, 1023);
  if (!line || line->compare(0, 6, "admin:") != 0) return std::nullopt;
  std::string stored = line->substr(6);
  if (!stored.empty() && stored.back() == ':') stored.pop_back();
  return stored;
}

// Filters by character and does not parse an address. Blanks and line breaks are refused, so an
// accepted value stays a single line of the networks file.
bool is_network_text(const std::string& w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '/')) return false;
  return true;
}

// A file that cannot be read counts as having no lines.
size_t line_count(const std::string& path) {
  return split_lines(read_whole_file(path).value_or("")).size();
}

}  // namespace

std::string apps_modifyportnumber(Context& ctx, const Words& w) {
  const bool dialout = word(w, 1) == "telnet-dialout";
  if (verb_is(w, "get")) {
    // A get counts the matching lines from 0, whereas the set below counts entries from 1.
    auto k = decimal_value(word(w, 3));
    const std::string& service = word(w, 1);
    if (!k || service.empty()) return "";
    const std::string lead = service.substr(0, service.size() - 1);
    long seen = 0;
    for (const auto& line : split_lines(read_whole_file(kInetdConf).value_or("")))
      if (line.compare(0, lead.size(), lead) == 0 && seen++ == *k) return inetd_port(line).value_or("");
    return "";
  }
  if (!verb_is(w, "set")) return kError;
  if (w.size() < 5) return "ERROR: Insufficient no of arguments";
  if (w.size() > 5) return "ERROR: Too many arguments";
  // The two forms order their words differently: telnet-dialout gives the entry and then the port,
  // the other form the port and then the entry.
  const std::string& port = dialout ? w[4] : w[3];
  auto entry = decimal_value(dialout ? w[3] : w[4]);
  if (!is_port(port) || !entry || *entry < 1) return kError;
  // Stands before the first write, so that a refused or unchanged port leaves the configuration
  // files as they are.
  if (auto reply = port_conflict(ctx, w, port, "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)"))
    return *reply;
  if (!set_inetd_port(w[1], *entry, port)) return kError;
  // The keys of the dial-out lines count from 0, so entry 1 is stored as dialout-port0. Telnet has
  // a single key, whatever the entry.
  const std::string key = dialout ? "dialout-port" + std::to_string(*entry - 1) : "telnet-port";
  if (!write_kv(kAdminPortsPath, key, port)) return kError;
  if (dialout) {
    // These run only after both files are written. run_program waits for each program to end, so
    // the steps do not overlap, and its result is ignored because killall also fails when no such
    // process is running.
    smsgw::run_program({"killall", "telauto"});
    smsgw::run_program({"/sbin/inetd_conf"});
    smsgw::run_program({"killall", "inetd"});
    smsgw::scaled_sleep(smsgw::seconds(2));
  }
  return kSuccess;
}

std::string http_modifyportnumber(Context& ctx, const Words& w) {
  std::optional<std::string> current;
  // The first "Port " line is the current port. A set needs it too, and must read it before the
  // file is rewritten, because the restart at the end is told both the old and the new port.
  for (const auto& line : split_lines(read_whole_file(kBoaConf).value_or("")))
    if (line.compare(0, 5, "Port ") == 0) {
      current = line.substr(5);
      break;
    }
  if (verb_is(w, "get")) return current.value_or(kError);
  if (!verb_is(w, "set") || w.size() < 4) return kError;
  const std::string& port = w[3];
  if (!is_port(port)) return kError;
  if (auto reply = port_conflict(ctx, w, port, "ERROR:Port already in use for admin access (Telnet/Dialout)"))
    return *reply;
  auto content = read_whole_file(kBoaConf);
  if (!content) return kError;
  std::vector<std::string> lines = split_lines(*content);
  bool replaced = false;
  // Each "Port " line gets the new value, and a file without one gets it appended.
  for (auto& line : lines)
    if (line.compare(0, 5, "Port ") == 0) {
      line = "Port " + port;
      replaced = true;
    }
  if (!replaced) lines.push_back("Port " + port);
  // The chain stops at the first write that fails, so the restart below is reached only when all
  // three files were updated.
  if (!write_whole_file(kBoaConf, join_lines(lines)) || !write_kv(kAdminPortsPath, "http-port", port) ||
      !write_kv(kApiConfPath, "boa-status", "reboot"))
    return kError;
  // current still holds the port from before the rewrite; if it was absent or not a valid port, 80
  // is passed instead.
  std::string old_port = current && is_port(*current) ? *current : "80";
  // Started in the background, so the reply does not wait for the restart.
  smsgw::start_program({"/sbin/boa_restart", old_port, port});
  return kSuccess;
}

std::string http_redirect_ip(Context&, const Words& w) {
  if (w.size() < 6) return kError;
  // All three values are checked before the first write, so a bad page cannot leave a new address
  // beside an old port.
  if (!is_ip_address(w[3]) || !is_port(w[4]) || !is_plain_value(w[5])) return kError;
  const char* path = "/var/run/ip-redirect";
  bool ok = write_kv(path, "ip-address", w[3]) && write_kv(path, "port", w[4]) && write_kv(path, "page", w[5]);
  return ok ? kSuccess : kError;
}

std::string telnet_dialout_handler(Context&, const Words& w) {
  if (verb_is(w, "set") && w.size() >= 4) {
    if (w[3] != "rts-cts" && w[3] != "none") return "ERROR: Possible values are <rts-cts/none> ";
    // The third word becomes the key in modem_conf, so it is checked as well as the value.
    if (!is_safe_argument(w[2])) return kError;
    return write_kv("/var/config/modem_conf", w[2], w[3]) ? kSuccess : kError;
  }
  if (verb_is(w, "get") && w.size() >= 3) return read_kv("/var/config/modem_conf", w[2]).value_or(kError);
  return kError;
}

std::string telnet_auth_fnhandler(Context&, const Words& w) {
  constexpr const char* kPath = "/var/config/admin_dialout_auth";
  if (verb_is(w, "set") && w.size() == 5) {
    auto line = decimal_value(w[3]);
    if (!line || *line < 1 || !is_safe_argument(w[4])) return kError;
    return write_kv(kPath, "auth" + std::to_string(*line - 1), w[4]) ? kSuccess : kError;
  }
  if (verb_is(w, "get")) return checked_if_enabled(read_kv(kPath, "auth"));
  return kError;
}

std::string http_access_timeout_fnhandler(Context&, const Words& w) {
  constexpr const char* kPath = "/var/config/httptimeout";
  // The check comes first in the chain, so a value that is not decimal leaves the file untouched.
  // The next two handlers guard their writes in the same way.
  if (verb_is(w, "set") && w.size() == 4)
    return is_decimal(w[3]) && write_whole_file(kPath, w[3]) ? kSuccess : kError;
  if (verb_is(w, "get") && w.size() == 3) return read_first_line(kPath, 1023).value_or("");
  return kError;
}

std::string http_access_tmp_timeout_fnhandler(Context&, const Words& w) {
  if (verb_is(w, "set") && w.size() == 4)
    return is_decimal(w[3]) && write_whole_file("/var/config/tmp_httptimeout", w[3]) ? kSuccess : kError;
  return kError;
}

std::string http_emailid_fnhandler(Context&, const Words& w) {
  constexpr const char* kPath = "/var/config/admin_from_emailid";
  if (verb_is(w, "set") && w.size() == 4)
    return is_plain_value(w[3]) && write_whole_file(kPath, w[3] + "\n") ? kSuccess : kError;
  if (verb_is(w, "get") && w.size() == 3) return read_first_line(kPath, 1023).value_or("");
  return kError;
}

std::string admin_access_network_fnhandler(Context&, const Words& w) {
  constexpr const char* kPath = "/var/config/admin_networks";
  if (w.size() != 4 || !is_network_text(w[3])) return kError;
  if (verb_is(w, "set")) return cli_add_line(kPath, w[3].c_str()) == 1 ? kSuccess : kError;
  if (verb_is(w, "del")) return cli_remove_line(kPath, w[3].c_str()) == 1 ? kSuccess : kError;
  return kError;
}

std::string admin_access_password_fnhandler(Context&, const Words& w) {
  if (!verb_is(w, "set") || w.size() != 5) return kError;
  const std::string& old_password = w[3];
  const std::string& new_password = w[4];
  if (!is_plain_value(new_password)) return kError;
  // "NULL" stands for no old password: it passes only while none is stored,
  // so that it cannot be used to replace a password without knowing it.
  auto stored = stored_admin_password();
  const bool none_stored = !stored || stored->empty();
  // Once a password is stored, "NULL" is compared like any other word and has to match. When the
  // file has no admin line, "NULL" is the only word that passes.
  if (!(old_password == "NULL" && none_stored) &&
      !(stored && smsgw::password_matches(old_password, *stored)))
    return "ERROR:Invalid Old Password";
  auto hashed = smsgw::hash_password(new_password);
  if (!hashed) return kError;
  // Written only after hashing succeeded, so a failure there keeps the old password. The prefix
  // and the closing colon are what stored_admin_password looks for.
  return write_whole_file(kPasswordFile, "admin:" + *hashed + ":\n") ? kSuccess : kError;
}

std::string admin_email_fnhandler(Context&, const Words& w) {
  constexpr const char* kPath = "/var/config/admin_emailid";
  if (w.size() < 4 || !is_plain_value(w[3])) return kError;
  if (verb_is(w, "set") && w.size() == 4) {
    // A set does not create the list; the file has to be there already.
    if (!file_exists(kPath)) return kError;
    // Comes before the limit, so that repeating a listed address succeeds even when the list is
    // full. With three lines present only a new address is refused.
    if (cli_line_exists(kPath, w[3].c_str()) == 1) return kSuccess;
    if (line_count(kPath) >= 3) return "ERROR: More than 3 email addresses is not allowed";
    return cli_add_line(kPath, w[3].c_str()) == 1 ? kSuccess : kError;
  }
  if (verb_is(w, "del")) return cli_remove_line(kPath, w[3].c_str()) == 1 ? kSuccess : kError;
  return kError;
}

std::string admin_smtp_fnhandler(Context&, const Words& w) {
  if (verb_is(w, "set") && w.size() == 5) {
    if (!is_host_name(w[3]) || !is_port(w[4])) return kError;
    return write_kv(kAdminEmailConf, "host", w[3]) && write_kv(kAdminEmailConf, "port", w[4]) ? kSuccess : kError;
  }
  // Only these two keys can be read here, because the same file also holds the mail user name and
  // password.
  if (verb_is(w, "get") && w.size() == 4 && (w[3] == "host" || w[3] == "port"))
    return read_kv(kAdminEmailConf, w[3]).value_or("");
  return kError;
}

std::string admin_smtpauth_fnhandler(Context&, const Words& w) {
  if (verb_is(w, "set") && w.size() == 6) {
    // Checks all three values first, so that a bad password does not leave a new user name behind.
    for (size_t i = 3; i < 6; ++i)
      if (!is_plain_value(w[i])) return kError;
    bool ok = write_kv(kAdminEmailConf, "auth", w[3]) &&
              write_kv(kAdminEmailConf, "username", null_to_empty(w[4])) &&
              write_kv(kAdminEmailConf, "password", null_to_empty(w[5]));
    return ok ? kSuccess : kError;
  }
  if (verb_is(w, "get") && w.size() == 4) {
    if (w[3] == "status") return checked_if_enabled(read_kv(kAdminEmailConf, "auth"));
    if (w[3] == "username") return read_kv(kAdminEmailConf, "username").value_or("");
    // The reply is empty whatever is stored, so this command does not give the password out.
    if (w[3] == "password") return "";
  }
  return kError;
}

std::string admin_emailnotify_handler(Context&, const Words& w) {
  if (w.size() != 4 || !is_safe_argument(w[3])) return kError;
  const bool set = verb_is(w, "set");
  if (!set && !verb_is(w, "del")) return kError;
  if (w[3] == "Log_File_Full") {
    smsgw::start_program({"killall", "-9", "syslogd"});
    // killall was started in the background, so the pause gives it time to end the old syslogd.
    // Without it the signal could hit the one started next.
    smsgw::scaled_sleep(smsgw::seconds(1));
    smsgw::start_program({"/sbin/syslogd", "-n"});
  }
  // A del stores "0" under the key and does not remove the line.
  return write_kv("/var/config/email_notify", w[3], set ? "1" : "0") ? kSuccess : kError;
}

std::string admin_logo_fnhandler(Context&, const Words& w) {
  constexpr const char* kPath = "/var/config/adminlogo";
  // Only the word itself is stored under the key; no image is read or copied here.
  if (verb_is(w, "set") && w.size() == 4)
    return is_safe_argument(w[3]) && write_kv(kPath, "logo", w[3]) ? kSuccess : kError;
  if (verb_is(w, "get")) return checked_if_enabled(read_kv(kPath, "logo"));
  return kError;
}

}  // namespace confsh
