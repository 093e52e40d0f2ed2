// The scripted modem and the dialogue fixture.
#include "modemd/tests/scripted_modem.h"

#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common-quillon/root_path.h"
#include "common-quillon/syslog_sink.h"
#include "common-quillon/time_scale.h"

namespace modemd::test {

// A pseudo-terminal plays the modem here: a thread reads what the driver writes, records each
// command and message body, and sends back what the responder returns. The test and that thread
// share the recorded lines and the responder under one mutex. The fixture adds a temporary root
// directory for files, a log socket with its own reader thread, and a modem object that is ready
// at once. SetUp has to run before make_ready_modem, and TearDown undoes both.
ScriptedModem::ScriptedModem() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  master_.reset(master);
  slave_.reset(slave);
  termios tio{};
  tcgetattr(slave, &tio);
  // Raw mode stops the terminal from echoing the modem's answers back or translating CR and LF.
  // With VMIN and VTIME at 0, a read returns at once even when nothing has come.
  cfmakeraw(&tio);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &tio);
  // Set before the thread starts, so no lock is needed here.
  responder_ = default_answer;
  thread_ = std::thread([this] { run(); });
}

ScriptedModem::~ScriptedModem() {
  stop_ = true;
  // The thread polls for at most 5 ms at a time and then sees the flag. It must have ended before
  // the descriptors it uses are closed.
  thread_.join();
}

std::string ScriptedModem::default_answer(const std::string& line) {
  if (line.rfind("TEXT:", 0) == 0) return "\r\n+CMGS: 7\r\n\r\nOK\r\n";
  // The prompt makes the driver send its text, which then comes back here as a "TEXT:" line and is
  // confirmed with "+CMGS: 7".
  if (line.rfind("AT+CMGS=", 0) == 0) return "\r\n> ";
  if (line.rfind("AT+CSQ", 0) == 0) return "\r\n+CSQ: 20,0\r\n\r\nOK\r\n";
  if (line.rfind("AT+CMGL", 0) == 0) return "\r\nOK\r\n";
  return "\r\nOK\r\n";
}

void ScriptedModem::set_responder(Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void ScriptedModem::push(const std::string& bytes) {
  ssize_t n = write(master_.get(), bytes.data(), bytes.size());
  (void)n;
}

void ScriptedModem::push_prompt(const std::string& bytes) {
  // The mode changes before the prompt is sent, because the driver may reply at once and its text
  // would otherwise be read as a command.
  text_mode_ = true;
  push(bytes);
}

std::vector<std::string> ScriptedModem::lines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

void ScriptedModem::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
  // A responder left by an earlier test must not answer in the next one.
  responder_ = default_answer;
}

std::vector<std::string> ScriptedModem::commands() {
  std::vector<std::string> out;
  // lines() takes the lock and returns a copy. Holding the mutex here as well would deadlock.
  for (const std::string& line : lines())
    if (line.rfind("AT", 0) == 0) out.push_back(line);
  return out;
}

void ScriptedModem::handle(const std::string& line) {
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    // The responder runs with the mutex held, so it must not call lines(), clear() or
    // set_responder().
    answer = responder_(line);
  }
  // Only an answer with a prompt starts a text. After a refusal or a SIM indication the next bytes
  // are again a command.
  if (line.rfind("AT+CMGS=", 0) == 0 && answer.find('>') != std::string::npos) text_mode_ = true;
  push(answer);
}

void ScriptedModem::run() {
  while (!stop_) {
    pollfd p{master_.get(), POLLIN, 0};
    if (poll(&p, 1, 5) <= 0) continue;
    char buf[1024];
    ssize_t n = read(master_.get(), buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      if (text_mode_) {
        // A command ends in CR LF but is handled at the CR, which may already have switched to
        // text mode. The LF left over would otherwise become the first character of the message.
        if (c == '\n' && pending_.empty() && after_cr_) {  // the LF of the command line
          after_cr_ = false;
          continue;
        }
        after_cr_ = false;
        // Ctrl-Z ends a message body. CR and LF before it are kept as part of the text.
        if (c == '\x1A') {
          text_mode_ = false;
          handle("TEXT:" + pending_);
          pending_.clear();
        } else {
          pending_.push_back(c);
        }
        continue;
      }
      if (c == '\n') continue;
      if (c == '\r') {
        handle(pending_);
        pending_.clear();
        after_cr_ = true;
        continue;
      }
      pending_.push_back(c);
    }
  }
}

// --- fixture -----------------------------------------------------------------

void ModemdDialogue::SetUp() {
  port_.clear();
  peers_.ld.clear();
  peers_.msgcore.clear();
  char tmpl[] = "/tmp/modemd-test-XXXXXX";
  // mkdtemp fills in the X characters in place, so each run gets its own directory.
  root_ = mkdtemp(tmpl);
  setenv("SMSGW_ROOT", root_.c_str(), 1);
  setenv("SMSGW_TIME_SCALE", "0.05", 1);
  // The reloads come after both variables are set, so that the new root and time scale are the
  // ones picked up.
  smsgw::reload_root_for_tests();
  smsgw::reload_time_scale_for_tests();
  for (const char* dir : {"/dev", "/var/run", "/var/config", "/tmp"})
    std::filesystem::create_directories(root_ + dir);
  log_.reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string log_path = root_ + "/dev/log";
  // The structure is zeroed and one byte is left free, so the path stays terminated.
  std::strncpy(addr.sun_path, log_path.c_str(), sizeof addr.sun_path - 1);
  int one = 1 << 20;
  setsockopt(log_.get(), SOL_SOCKET, SO_RCVBUF, &one, sizeof one);
  bind(log_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  smsgw::log_open("modemd3-modem", LOG_LOCAL0);
  // The log socket is read all the time: a full queue would block the writer.
  log_stop_ = false;
  // TearDown leaves log_stop_ true, so it is reset above; a reader started by a second SetUp would
  // otherwise end at once.
  log_reader_ = std::thread([this] {
    char buf[4096];
    while (!log_stop_) {
      pollfd p{log_.get(), POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      ssize_t n = recv(log_.get(), buf, sizeof buf, 0);
      if (n <= 0) continue;
      std::string d(buf, static_cast<size_t>(n));
      // Everything up to the first ": " is the log prefix. Without it a stored line starts with
      // its own tag, which log_lines(tag) relies on.
      size_t at = d.find(": ");
      std::lock_guard<std::mutex> lock(log_mutex_);
      logged_.push_back(at == std::string::npos ? d : d.substr(at + 2));
    }
  });
}

void ModemdDialogue::TearDown() {
  // The modem goes first, while the log socket and the root still exist. The reader is joined
  // before logged_ is cleared, so no lock is needed there.
  modem_.reset();
  log_stop_ = true;
  log_reader_.join();
  logged_.clear();
  smsgw::log_close();
  std::filesystem::remove_all(root_);
  unsetenv("SMSGW_ROOT");
  smsgw::reload_root_for_tests();
}

void ModemdDialogue::write_file(const std::string& appliance_path, const std::string& content) {
  std::string path = smsgw::root_path(appliance_path);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> ModemdDialogue::log_lines() {
  // Lines sent before this call are in the socket queue; give the reader a
  // moment to take them.
  for (int i = 0; i < 200; ++i) {
    int queued = 0;
    // A count of 0 means that no datagram is waiting. The loop gives up after about 200 ms.
    ioctl(log_.get(), FIONREAD, &queued);
    if (queued == 0) break;
    usleep(1000);
  }
  // The reader may have taken the last datagram from the socket without having stored it yet.
  usleep(20000);
  std::lock_guard<std::mutex> lock(log_mutex_);
  return logged_;
}

std::vector<std::string> ModemdDialogue::log_lines(const std::string& tag) {
  std::vector<std::string> out;
  for (const std::string& line : log_lines())
    if (line.rfind(tag + ":", 0) == 0) out.push_back(line);
  return out;
}

void ModemdDialogue::make_ready_modem() {
  modem_ = std::make_unique<Modem>("/dev/ttyMU1d", peers_);
  // The driver talks through the pseudo-terminal and the SIM state is set by hand, so no start-up
  // dialogue appears among the recorded lines.
  modem_->port.use(port_.host_fd());
  modem_->sim.ready = true;
  modem_->sim.free_announced = true;
  modem_->sim.status = "Enabled";
}

}  // namespace modemd::test
