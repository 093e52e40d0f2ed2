// Handlers of the appliance's housekeeping: saving, rebooting, factory
// defaults, the legacy message-store answers, clearing the stores and
// resetting the modems. The save, reboot and defaults scripts are the
// appliance's; they run without a shell, and their exit status is not
// checked.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "confsh/cli_file_functions.h"
#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/link/host_bytes.h"
#include "confsh/handler_support.h"
#include "confsh/handlers.h"
#include "common-quillon/parsing.h"
#include "common-quillon/process_runner.h"
#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"
#include "confsh/value_checks.h"

namespace confsh {

namespace {

constexpr const char* kArrow = "/var/xscale/Images/arrow.png";
constexpr const char* kSaveFlag = "/var/run/save_flag_file";
// How long a save waits for msgcore to write its address book.
constexpr int kSaveWaitChecks = 120;

void remove_path(const std::string& appliance_path) {
  ::unlink(smsgw::root_path(appliance_path).c_str());
}

void start_reboot() { smsgw::start_program({"/sbin/tools.sh", "reboot"}); }

// msgcore saves its address book on SIGUSR1 and removes the flag file when
// it is done; the flag holds its process id, as pidof prints it.
void let_msgcore_save() {
  std::vector<pid_t> pids = smsgw::find_processes("msgcore");
  if (pids.empty()) {
    remove_path(kSaveFlag);
    return;
  }
  std::string flag;
  for (pid_t p : pids) flag += (flag.empty() ? "" : " ") + std::to_string(p);
  write_whole_file(kSaveFlag, flag + "\n");
  for (pid_t p : pids) ::kill(p, SIGUSR1);
  for (int i = 0; i < kSaveWaitChecks && file_exists(kSaveFlag); ++i)
    smsgw::scaled_sleep(smsgw::seconds(1));
}

void save_configuration() {
  if (get_file_size("/var/config/top.jpg") > 30720) remove_path("/var/config/top.jpg");
  let_msgcore_save();
  smsgw::run_program({"/sbin/save"});
}

// Appends a line to a file that exists; the file is never created.
void append_if_exists(const std::string& path, const std::string& line) {
  if (file_exists(path)) (void)smsgw::append_file(path, line + "\n");
}

void restore_character_set(const char* name, const char* status_key, const char* asdefault_key,
                           const char* x, const char* y) {
  append_if_exists("/var/config/buildrun", std::string("set sms-settings ") + name + " status enable");
  append_if_exists("/var/config/buildrun", std::string("set sms-settings ") + name + " asdefault enable");
  write_kv("/var/config/api.conf", status_key, "enable");
  write_kv("/var/config/api.conf", asdefault_key, "enable");
  for (int i = 0; i < get_modem_count(); ++i) {
    write_kv(initstrings_path(i), "initstringx", x);
    write_kv(initstrings_path(i), "initstringy", y);
  }
}

// Removes the regular files of a directory, as "rm -f dir/*" does.
void empty_directory(const std::string& appliance_dir) {
  std::string dir = smsgw::root_path(appliance_dir);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(d);
}

// Sends "clear <what>" with its NUL to a store from a bound temporary path.
std::string clear_store(const Words& w, const char* temp_path, const char* store_socket) {
  if (w.size() != 5 || !is_plain_value(w[4])) return kError;
  smsgw::UniqueFd fd = smsgw::unix_dgram_bind(temp_path);
  if (!fd) return kError;
  std::string text = "clear " + w[4];
  text.push_back('\0');
  smsgw::unix_send_to(fd.get(), store_socket, text);
  fd.reset();
  remove_path(temp_path);
  return kSuccess;
}

// Records of 4-byte lengths (host order) until the end or a zero length.
long count_inbox_records(const std::string& path) {
  std::string bytes = smsgw::read_file(path).value_or("");
  long count = 0;
  for (size_t at = 0; at + sizeof(uint32_t) <= bytes.size();) {
    uint32_t length = smsgw::link::read_int<uint32_t>(bytes, at);
    if (length == 0) break;
    ++count;
    at += sizeof length + length;
  }
  return count;
}

}  // namespace

std::string reset_modem(Context&, const Words&) {
  smsgw::run_program({"/bin/reset-modem"});
  return kSuccess;
}

std::string save_the_config(Context&, const Words& w) {
  if (verb_is(w, "set")) save_configuration();
  return kSuccess;
}

std::string reboot_the_box(Context&, const Words& w) {
  if (!verb_is(w, "set")) return kSuccess;
  remove_path(kArrow);
  start_reboot();
  return kSuccess;
}

std::string save_config_and_reboot(Context&, const Words& w) {
  if (!verb_is(w, "set")) return kSuccess;
  remove_path(kArrow);
  smsgw::run_program({"/sbin/save"});
  start_reboot();
  return kSuccess;
}

std::string restore_default_config_and_reboot(Context&, const Words& w) {
  if (!verb_is(w, "set")) return kSuccess;
  remove_path(kArrow);
  smsgw::scaled_sleep(smsgw::seconds(5));
  auto unicode = read_kv("/var/config/api.conf", "unicode-asdefault");
  auto ascii = read_kv("/var/config/api.conf", "extascii-asdefault");
  smsgw::run_program({"/sbin/defaults_untar"});
  if (ascii == std::optional<std::string>("enable"))
    restore_character_set("ext-ascii", "extendedAscii-status", "extascii-asdefault",
                          "AT+CSMP=1,167,0,4", "AT+CSCS=\"GSM\"");
  else if (unicode == std::optional<std::string>("enable"))
    restore_character_set("unicode", "unicode-status", "unicode-asdefault", "AT+CSMP=1,167,0,8",
                          "AT+CSCS=\"HEX\"");
  smsgw::run_program({"/sbin/save_config"});
  start_reboot();
  return kSuccess;
}

std::string restore_default_sms_config_and_reboot(Context&, const Words& w) {
  if (!verb_is(w, "set")) return kSuccess;
  remove_path(kArrow);
  smsgw::scaled_sleep(smsgw::seconds(5));
  empty_directory("/var/Inbox");
  empty_directory("/var/Outbox");
  empty_directory("/var/AddressBook");
  smsgw::run_program({"/sbin/defaults_untar"});
  smsgw::run_program({"/sbin/save"});
  start_reboot();
  return kSuccess;
}

std::string cli_sms_handler(Context&, const Words& w) {
  if (!verb_is(w, "get") || w.size() != 3 || w[1] != "sms") return kError;
  if (w[2] == "inbox") return "/var/Inbox/smsinbox.dat";
  if (w[2] == "sent") return "/var/Outbox/key.dat";
  return kError;
}

std::string cli_sms_count_handler(Context&, const Words& w) {
  if (!verb_is(w, "get") || w.size() != 3 || w[1] != "sms-count") return kError;
  if (w[2] == "inbox") return std::to_string(count_inbox_records("/var/Inbox/smsinbox.dat"));
  if (w[2] != "sent") return "0";
  auto key = smsgw::read_file("/var/Outbox/key.dat");
  if (!key || key->size() < sizeof(int32_t)) return kError;
  int32_t count = smsgw::link::read_int<int32_t>(*key, 0);
  if (count < 0) return kError;
  return std::to_string(count);
}

std::string clean_outbox(Context&, const Words& w) {
  return clear_store(w, "/var/run/SQL_CMTEMP", "/var/run/SQL_HTML_CM");
}

std::string clean_inbox(Context&, const Words& w) {
  return clear_store(w, "/var/run/INBOXSQL_CMTEMP", "/var/run/INBOXSQL_HTML_CM");
}

std::string upgrade_stat(Context&, const Words&) {
  return file_exists("/var/run/init_address_book_upgrade") ? "0" : "1";
}

}  // namespace confsh
