// Reading lb_conf and applying lb_mod_conf.
#include "spreadd/lb_config.h"

#include <charconv>

#include "common-quillon/appliance_files.h"

namespace spreadd {
namespace {

// Turns blank-separated settings lines into load table entries. Both the full configuration and
// the single changed line go through split_config_line and take_slave_line, so they follow the
// same field rules. Keywords are matched by prefix, so "enabled" counts as "enable". The results
// tell the caller whether balancing can go on, which after slave lines depends on at least one
// slave being enabled.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The N of "slave<N>", or 0 when the word is not of that form.
int slave_number(std::string_view word) {
  if (!starts_with(word, "slave")) return 0;
  word.remove_prefix(5);
  int n = 0;
  // Text after the digits is ignored, so "slave2x" gives 2. "slave-1" gives -1, which the caller's
  // range check rejects.
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (ec != std::errc() || end == word.data()) return 0;
  return n;
}

// The decimal port at the start of the word (0 when it has none).
int32_t port_of(std::string_view word) {
  // from_chars leaves the value alone on failure, so a word without digits or with too large a
  // number keeps this 0.
  int32_t port = 0;
  (void)std::from_chars(word.data(), word.data() + word.size(), port);
  return port;
}

// Takes a six-field slave line into its entry; false when the line is not
// one (its number outside 1..4).
bool take_slave_line(const std::vector<std::string>& f, LoadTable& table) {
  int n = slave_number(f[0]);
  if (n < 1 || n > kSlaveCount) return false;
  SlaveEntry& e = table.entries[n - 1];
  // The reset clears the old time stamp and back-off, so an enabled slave counts as never having
  // answered and is due at once. It must come before the fields are filled in.
  e = SlaveEntry{};
  e.name = f[0].substr(0, 50);
  e.user = f[2].substr(0, 63);
  e.password = f[3].substr(0, 63);
  e.address = f[4].substr(0, 16);
  e.port = port_of(f[5]);
  lb_set_status(e, starts_with(f[1], "enable"));
  return true;
}

}  // namespace

std::vector<std::string> split_config_line(std::string_view line) {
  // The cut comes before the split, so an overlong line can lose fields and then be skipped for
  // its field count.
  line = line.substr(0, kConfigLineLimit);
  size_t end = line.find_first_of("\r\n");
  if (end != std::string_view::npos) line = line.substr(0, end);
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    size_t start = line.find_first_not_of(" \t", i);
    // Only blanks are left, so no empty field is added.
    if (start == std::string_view::npos) break;
    size_t stop = line.find_first_of(" \t", start);
    if (stop == std::string_view::npos) stop = line.size();
    fields.emplace_back(line.substr(start, stop - start));
    i = stop;
  }
  return fields;
}

ConfigRead lb_parse_config(std::string_view text, LoadTable& table) {
  ConfigRead read;
  size_t line_end = text.find('\n');
  // Without a newline line_end is npos, and substr then yields the whole text as the master line.
  auto master = split_config_line(text.substr(0, line_end));
  if (master.empty() || !starts_with(master[0], "master")) {
    read.notes.push_back("Nothing to be read");
    return read;
  }
  if (master.size() < 2 || !starts_with(master[1], "enable")) {
    read.notes.push_back("Master is not enabled");
    return read;
  }
  table.entries[kMasterEntry].enabled = true;
  table.entries[kMasterEntry].name = "master";
  read.notes.push_back("Master is Enabled");

  int taken = 0;
  while (line_end != std::string_view::npos) {
    // line_end is relative to the current text, so the finished line and its newline go before the
    // next search.
    text.remove_prefix(line_end + 1);
    line_end = text.find('\n');
    auto fields = split_config_line(text.substr(0, line_end));
    // A repeated slave number overwrites the earlier entry but is counted again.
    if (fields.size() == 6 && take_slave_line(fields, table)) ++taken;
  }
  // Disabled slaves count as taken lines too, but they alone give -1.
  read.result = any_slave_enabled(table) ? taken : -1;
  return read;
}

ConfigRead lb_read_config(LoadTable& table) {
  auto text = smsgw::read_file(kLbConfPath);
  if (!text) return ConfigRead{-1, {std::string(kLbConfPath) + " is missing"}};
  return lb_parse_config(*text, table);
}

bool lb_apply_mod_line(std::string_view text, LoadTable& table) {
  auto fields = split_config_line(text.substr(0, text.find('\n')));
  if (fields.empty()) return false;
  if (starts_with(fields[0], "master")) {
    bool enable = fields.size() >= 2 && starts_with(fields[1], "enable");
    if (enable) table.entries[kMasterEntry].enabled = true;
    // A master line that does not enable returns false and leaves the entry's flag as it was.
    return enable;
  }
  // A malformed line changes nothing; the answer then rests on the slaves already in the table.
  if (fields.size() == 6) (void)take_slave_line(fields, table);
  return any_slave_enabled(table);
}

bool lb_reload_entry(LoadTable& table) {
  auto text = smsgw::read_file(kLbModConfPath);
  return text && lb_apply_mod_line(*text, table);
}

}  // namespace spreadd
