// The load balancer's settings: /var/config/lb_conf, read at start, and the
// one changed line of /var/tmp/lb_mod_conf, applied on SIGUSR1.
//
// lb_conf (written by confsh):
//   line 1      "master enable" or "master disable"
//   lines 2..   "slave<N> <status> <user> <password> <address> <port>",
//               N 1..4, status "enable" or "disable"
// Lines are read up to 255 characters and split at blanks. A slave line
// without exactly six fields, or whose N is not 1..4, is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "spreadd/load_table.h"

namespace spreadd {

inline constexpr const char* kLbConfPath = "/var/config/lb_conf";
inline constexpr const char* kLbModConfPath = "/var/tmp/lb_mod_conf";
inline constexpr size_t kConfigLineLimit = 255;

// What reading the configuration found, with the debug lines it gives.
struct ConfigRead {
  int result = -1;  // slave lines taken, or -1 (nothing to balance)
  std::vector<std::string> notes;
};

// Reads the text of lb_conf into the table (entry 4 enabled when the master
// is). result is the number of slave lines taken when the master is enabled
// and at least one slave is; -1 otherwise.
ConfigRead lb_parse_config(std::string_view text, LoadTable& table);

// lb_parse_config() on the file; -1 when it is missing.
ConfigRead lb_read_config(LoadTable& table);

// Applies the one line of lb_mod_conf: the master line enables the master;
// a slave line replaces that slave's settings and clears its state. True
// when the balancer is to go on: the master line enabled the master, or
// after a slave line at least one slave is enabled.
bool lb_apply_mod_line(std::string_view text, LoadTable& table);

// lb_apply_mod_line() on the file; false when it is missing or empty.
bool lb_reload_entry(LoadTable& table);

// The fields of a line split at blanks (runs of blanks and tabs count once),
// after cutting it to 255 characters and dropping its line end.
std::vector<std::string> split_config_line(std::string_view line);

}  // namespace spreadd
