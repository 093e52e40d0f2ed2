// Starting, watching and stopping the modem drivers.
#include "msgcore/driver_supervision.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cm/cli_common_api.h"
#include "msgcore/files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/pid_file.h"
#include "common-quillon/parsing.h"
#include "msgcore/peers.h"
#include "common-quillon/root_path.h"
#include "common-quillon/syslog_sink.h"
#include "common-quillon/time_scale.h"

namespace msgcore {

namespace link = smsgw::link;

namespace {

// One record of the pid file, read or written in place.
std::optional<link::PidRecord> read_record(int fd, int slot) {
  char bytes[link::kPidRecordSize];
  if (::pread(fd, bytes, sizeof bytes, link::pid_record_offset(slot)) !=
      static_cast<ssize_t>(sizeof bytes))
    return link::PidRecord{};  // a record not yet written reads as empty
  // Unlike a short read, a full record that does not parse is reported as nothing, and
  // dialout_request then gives up.
  auto record = link::parse_pid_record(std::string_view(bytes, sizeof bytes));
  if (!record) return std::nullopt;
  return *record;
}

// Stores pid 0 along with the dial-out mark, so the slot names no process until a driver is
// recorded there again. Callers that need the old pid must read it first.
bool write_record(int fd, int slot, std::string_view device, int16_t dial_out) {
  auto bytes = link::encode_pid_record(device, 0, dial_out);
  if (!bytes) return false;
  return ::pwrite(fd, bytes->data(), bytes->size(), link::pid_record_offset(slot)) ==
         static_cast<ssize_t>(bytes->size());
}

smsgw::UniqueFd open_pid_file() {
  return smsgw::UniqueFd(::open(smsgw::root_path(link::kPidFilePath).c_str(), O_RDWR));
}

// Empty when the process no longer exists or its state cannot be read, so callers can tell "gone"
// from "zombie".
std::string proc_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_proc_state(text.str());
}

}  // namespace

std::string parse_proc_state(std::string_view status_text) {
  size_t at = 0;
  while (at < status_text.size()) {
    size_t nl = status_text.find('\n', at);
    std::string_view line = status_text.substr(at, nl == std::string_view::npos ? status_text.npos : nl - at);
    if (line.substr(0, 6) == "State:") {
      size_t open = line.find('(');
      size_t close = open == std::string_view::npos ? open : line.find(')', open);
      if (close == std::string_view::npos) return {};
      return std::string(line.substr(open + 1, close - open - 1));
    }
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return {};
}

// With four modems "/dev/ttyMU1c" gives slot 2, while "/dev/ttyMU1e" gives 4 and is refused. A
// character below 'a' gives a negative slot and is refused as well.
std::optional<int> device_slot(std::string_view device, int modem_count) {
  constexpr std::string_view kPrefix = "/dev/ttyMU1";
  int slot = -1;
  if (device.size() == kPrefix.size() + 1 && device.substr(0, kPrefix.size()) == kPrefix)
    slot = device.back() - 'a';
  else if (device == modem_device(0, modem_count))
    slot = 0;
  if (slot < 0 || slot >= modem_count) return std::nullopt;
  return slot;
}

void read_modem_enabled_table(ServerState& s) {
  // Clears the whole table, also beyond modem_count, so that a modem whose file or key is missing
  // counts as disabled.
  for (int i = 0; i < kMaxModemCount; ++i) s.modem_enabled[i] = 0;
  for (int i = 0; i < s.modem_count; ++i) {
    std::string status;
    std::string path = "/var/config/mdm" + std::to_string(i) + "_initstrings";
    if (cli_read_key_value(path.c_str(), "status", status) && status == "enable")
      s.modem_enabled[i] = 1;
  }
}

// Returns the child's pid, or -1 when fork fails. The parent does not collect the child here, so
// an ended driver stays a zombie, which is the state modemd_monitor looks for. The child leaves
// with _exit when exec fails, so it never runs on as a second msgcore.
pid_t spawn_modemd_for_modem(std::string_view device) {
  std::string dev(device);
  std::cerr << "debug: msgcore: spawn_modemd_for_modem(dev_name:[" << dev << "]\n";
  std::string program = smsgw::root_path(kModemdProgram);
  pid_t child = ::fork();
  if (child == 0) {
    smsgw::diagnostic("%s %s %d\n", kModemdProgram, dev.c_str(), static_cast<int>(::getpid()));
    ::execl(program.c_str(), kModemdProgram, dev.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

void spawn_modemd_for_each_modem(ServerState& s) {
  read_modem_enabled_table(s);
  std::ifstream devices(smsgw::root_path(kWirelessModemsPath));
  if (!devices) return;
  // Line i of the device list belongs to modem i. The line is read before the enabled check so
  // that a disabled modem still uses up its line and the later ones stay aligned.
  for (int i = 0; i < s.modem_count; ++i) {
    std::string line;
    if (!std::getline(devices, line)) break;
    line = line.substr(0, 99);
    if (!s.modem_enabled[i]) continue;
    std::cerr << "debug: msgcore: " << __LINE__ << ": spawn_modemd_for_each_modem: modemdbinary:["
              << kModemdProgram << "], buff:[" << line << "], pid:" << ::getpid() << "\n";
    smsgw::scaled_sleep(smsgw::seconds(1));
    spawn_modemd_for_modem(line);
  }
}

void modemd_monitor(ServerState& s) {
  auto bytes = link::read_pid_file();
  if (!bytes) return;
  for (const link::PidRecord& r : link::parse_pid_file(*bytes)) {
    int index = tty_to_modem_index(r.device.c_str());
    // A dialled-out port must stay free of a driver, and a disabled modem's ended driver must stay
    // down. The index is compared with modem_count before it is used in the table.
    if (r.dial_out == 1 || index >= s.modem_count || !s.modem_enabled[index]) continue;
    if (r.pid == 0) continue;
    smsgw::log_write(LOG_DEBUG, "debug: msgcore: modemd_monitor: Pid:" + std::to_string(r.pid));
    // A driver that is alive, or whose process has vanished altogether, is left alone; only an
    // ended, uncollected one is replaced.
    if (proc_state(r.pid) != "zombie") continue;
    std::cerr << "txpid.device in mon - " << r.device << "\n";
    spawn_modemd_for_modem(r.device);
    // Collect the ended driver, so that a later pass before the new driver
    // has written its record does not start a second one for the device.
    ::waitpid(r.pid, nullptr, WNOHANG);
  }
}

bool dialout_request(ServerState& s, std::string_view device) {
  smsgw::UniqueFd fd = open_pid_file();
  if (!fd) return false;
  auto slot = device_slot(device, s.modem_count);
  if (!slot) return false;
  auto record = read_record(fd.get(), *slot);
  if (!record) return false;
  // The pid has to be taken from the record now, since write_record below sets it to 0.
  pid_t pid = record->pid;
  std::string dev = record->device.empty() ? std::string(device) : record->device;
  // The dial-out mark is written before the driver is stopped. Otherwise a monitor pass could see
  // the zombie and start a new driver on the port that was just asked for.
  if (!write_record(fd.get(), *slot, dev, 1)) return false;
  if (pid != 0) {
    announce_modem_busy(s, *slot);
    ::kill(pid, SIGTERM);
    smsgw::scaled_sleep(smsgw::seconds(2));
    // A driver that does not end on SIGTERM must not hold the daemon:
    // wait a bounded time, then end it for good.
    for (int tries = 0; tries < 100; ++tries) {
      // Success is either the collected driver or ECHILD, which means there is no such child left
      // to wait for. With the first pause of 2 s and 100 rounds of 100 ms, SIGKILL follows after
      // about 12 s at normal time scale.
      pid_t done = ::waitpid(pid, nullptr, WNOHANG);
      if (done == pid || (done < 0 && errno == ECHILD)) return true;
      smsgw::scaled_sleep(smsgw::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return true;
}

bool dialout_release(ServerState& s, std::string_view device) {
  smsgw::UniqueFd fd = open_pid_file();
  if (!fd) return false;
  auto slot = device_slot(device, s.modem_count);
  if (!slot) return false;
  // Clearing the mark comes before the spawn, so the new driver starts with its slot already
  // released and modemd_monitor watches it again.
  if (!write_record(fd.get(), *slot, device, 0)) return false;
  int index = tty_to_modem_index(std::string(device).c_str());
  if (s.modem_enabled[index]) spawn_modemd_for_modem(device);
  return true;
}

std::string set_cell_modem_status(ServerState& s, int modem, std::string_view status) {
  // Modems are numbered from 1 in the request and from 0 in the tables and the pid file: modem 1
  // is index 0.
  if (modem < 1 || modem > s.modem_count) return "ERROR";
  std::string st(status);
  (void)send_to_confsh("set cell_modem_status " + std::to_string(modem) + " " + st);
  int index = modem - 1;
  std::string device = modem_device(index, s.modem_count);
  if (status == "enable") {
    bool running = false, dialled_out = false;
    if (auto bytes = link::read_pid_file()) {
      auto records = link::parse_pid_file(*bytes);
      if (index < static_cast<int>(records.size())) {
        const link::PidRecord& r = records[index];
        // The port of a dialled-out modem belongs to the dial-out; its
        // release starts the driver.
        dialled_out = r.dial_out == 1;
        // Already enabled: start no second driver while the first one lives.
        if (s.modem_enabled[index] && r.pid != 0) {
          std::string state = proc_state(r.pid);
          running = !state.empty() && state != "zombie";
        }
      }
    }
    // Set even when no driver is started here, because dialout_release starts one later only for
    // an enabled modem.
    s.modem_enabled[index] = 1;
    if (!running && !dialled_out) spawn_modemd_for_modem(device);
    return "checked";
  }
  announce_modem_busy(s, index);
  // Any status other than "enable" ends up here. The flag is cleared before SIGTERM so that
  // modemd_monitor does not restart the driver once it has ended; it stays cleared when the pid
  // file cannot be read and "ERROR" is returned.
  s.modem_enabled[index] = 0;
  auto bytes = link::read_pid_file();
  if (!bytes) return "ERROR";
  auto records = link::parse_pid_file(*bytes);
  if (index < static_cast<int>(records.size()) && records[index].pid != 0)
    ::kill(records[index].pid, SIGTERM);
  return "";
}

}  // namespace msgcore
