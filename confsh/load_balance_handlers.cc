// Handlers of load balancing: the master switch and the slave entries of
// /var/config/lb_conf, and the load balancer spreadd that reads them.
#include <csignal>

#include "confsh/buildrun.h"
#include "confsh/cli_file_functions.h"
#include "confsh/handler_support.h"
#include "confsh/handlers.h"
#include "common-quillon/process_runner.h"
#include "confsh/value_checks.h"

namespace confsh {

namespace {

constexpr const char* kLbConf = "/var/config/lb_conf";
constexpr const char* kLbTmp = "/var/tmp/lb_conf_tmp";
constexpr const char* kLbMod = "/var/tmp/lb_mod_conf";

constexpr size_t kMaxLbLine = 255;

std::string first_word(const std::string& line) { return line.substr(0, line.find(' ')); }

std::vector<std::string> lb_lines(const std::string& content) {
  std::vector<std::string> lines = split_lines(content);
  for (auto& l : lines)
    if (l.size() > kMaxLbLine) l.resize(kMaxLbLine);
  return lines;
}

// SIGUSR1 to a running spreadd (reload the changed entry), or start it.
void wake_or_start_spreadd() {
  if (smsgw::signal_processes("spreadd", SIGUSR1) == 0) smsgw::start_program({"/bin/spreadd"});
}

bool install_lb_conf(const std::vector<std::string>& lines) {
  return replace_file_via(kLbTmp, kLbConf, join_lines(lines));
}

std::string set_master(const Words& w) {
  const std::string& value = w[3];
  if (!is_safe_argument(value)) return "error";
  auto content = read_whole_file(kLbConf);
  if (!content) return "error";
  std::vector<std::string> lines = lb_lines(*content);
  const std::string line = "master " + value;
  for (auto& l : lines)
    if (first_word(l) == "master") l = line;
  if (value == "enable" && !write_whole_file(kLbMod, line + "\n")) return "error";
  if (!install_lb_conf(lines)) return "error";
  if (value == "enable")
    wake_or_start_spreadd();
  else
    smsgw::signal_processes("spreadd", SIGTERM);
  record_command(3, {"set", "lb-conf-set", "master", value});
  return "success";
}

// words 2..7: name, status, user, password, address, port.
std::string set_slave(const Words& w) {
  if (w.size() != 8) return "error";
  for (size_t i = 2; i < 8; ++i)
    if (!is_plain_value(w[i]) || w[i].empty()) return "error";
  if (!is_safe_argument(w[2]) || !is_host_name(w[6]) || !is_port(w[7])) return "error";
  auto content = read_whole_file(kLbConf);
  if (!content) return "error";
  std::vector<std::string> lines = lb_lines(*content);
  Words fields(w.begin() + 2, w.end());
  bool found = false;
  for (auto& l : lines) {
    if (first_word(l) != w[2]) continue;
    // The page never shows the stored password: "NULL" keeps it.
    if (fields[3] == "NULL") {
      Words old = split_request_words(l, 6);
      if (old.size() >= 4) fields[3] = old[3];
    }
    found = true;
  }
  std::string line = fields[0];
  for (size_t i = 1; i < fields.size(); ++i) line += " " + fields[i];
  // Readers of lb_conf take the first 255 characters of a line.
  if (line.size() > kMaxLbLine) return "error";
  for (auto& l : lines)
    if (first_word(l) == w[2]) l = line;
  if (!found) lines.push_back(line);
  if (!write_whole_file(kLbMod, line + "\n") || !install_lb_conf(lines)) return "error";
  wake_or_start_spreadd();
  // The password stays in lb_conf only; a replayed "NULL" keeps it.
  Words recorded = {"set", "lb-conf-set"};
  recorded.insert(recorded.end(), fields.begin(), fields.end());
  recorded[5] = "NULL";
  record_command(3, recorded);
  return "success";
}

}  // namespace

std::string lb_get_handler(Context&, const Words& w) {
  if (!verb_is(w, "get") || word(w, 2) != "master") return "error";
  auto content = read_whole_file(kLbConf);
  if (!content) return "error";
  for (const auto& l : lb_lines(*content)) {
    if (first_word(l) != "master") continue;
    size_t blank = l.find(' ');
    return blank != std::string::npos && l.substr(blank + 1) == "enable" ? kChecked : "";
  }
  return "";
}

std::string lb_set_handler(Context&, const Words& w) {
  if (!verb_is(w, "set") || w.size() < 4) return "error";
  if (w[2] == "master") return w.size() == 4 ? set_master(w) : "error";
  return set_slave(w);
}

}  // namespace confsh
