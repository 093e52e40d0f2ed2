// The serial port and the AT dialogue beneath sending and receiving: port
// set-up, commands with their retries, the two readers, the SIM indications,
// the initialisation, the user's init strings, the reset and the signal
// strength.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common-quillon/activity_log.h"
#include "common-quillon/link/ld_fifo.h"
#include "modemd/modem.h"
#include "common-quillon/parsing.h"
#include "modemd/responses.h"
#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"

namespace modemd {
namespace {

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

void live(std::string_view text, const char* direction) {
  live_log(std::string(text).c_str(), direction);
}

constexpr const char* kInitList[] = {
    "ATE0",      "AT+CMEE=1", "AT+CMGF=1", "AT+CSDH=1",
    "AT+WUSS=1", "AT+CSMS=0", "AT+WIND=9", "AT+CNMI=2,2,0,0,0",
};

struct CharsetPair {
  const char* parameters;
  const char* charset;
};
constexpr CharsetPair kCharsetPairs[] = {
    {"AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\""},
    {"AT+CSMP=1,167,0,4", "AT+CSCS=\"GSM\""},
    {"AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\""},
};

// The serial driver's hardware reset of the appliance's modems.
constexpr unsigned long kResetOneModem = 0x545F;
constexpr unsigned long kResetModemOfUnit = 0x5462;

}  // namespace

Modem::Modem(std::string device, LinkPeers& link) : peers(link), global_ttySX(std::move(device)) {
  index = tty_to_modem_index(global_ttySX.c_str());
}

// --- waiting and raw I/O ---------------------------------------------------

void Modem::pause_seconds(double seconds) {
  auto nominal = std::chrono::duration_cast<smsgw::microseconds>(
      std::chrono::duration<double>(seconds));
  long long us = smsgw::scaled(nominal).count();
  timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) service_signals();
}

int Modem::wait_port(double seconds) {
  auto nominal = std::chrono::duration_cast<smsgw::microseconds>(
      std::chrono::duration<double>(seconds));
  if (ttyfd < 0) {
    pause_seconds(seconds);
    return 0;
  }
  timeval tv = smsgw::scaled_timeval(nominal);
  for (;;) {
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(ttyfd, &read_set);
    int r = select(ttyfd + 1, &read_set, nullptr, nullptr, &tv);  // tv keeps the time left
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
    service_signals();
  }
}

std::string Modem::read_now(size_t max) {
  read_failed = false;
  if (ttyfd < 0 || max == 0) return {};
  std::string buf(max, '\0');
  ssize_t n = read(ttyfd, buf.data(), max);
  if (n < 0 && errno != EAGAIN && errno != EINTR) read_failed = true;
  if (n < 0 && (errno == EIO || errno == ENXIO)) port_hung_up = true;
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

bool Modem::write_line(std::string_view command) {
  if (ttyfd < 0) return false;
  bool ok = write(ttyfd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
  if (write(ttyfd, "\r\n", 2) != 2) ok = false;
  if (!ok && (errno == EIO || errno == ENXIO)) port_hung_up = true;
  return ok;
}

// Reads what the port holds and handles it as unsolicited output, so that a
// message that arrived meanwhile is not thrown away with the input.
void Modem::flush_port() {
  if (ttyfd < 0) return;
  tcflush(ttyfd, TCOFLUSH);
  for (int round = 0; round < 8; ++round) {
    std::string chunk = read_unsolicited();
    if (chunk.empty()) return;
    if (contains(chunk, "+CMT:")) read_new_sms_buffer(chunk.substr(chunk.find("+CMT:")));
    live(chunk, "RECV");
    check_sim_status(chunk);
  }
}

// --- port set-up -------------------------------------------------------------

int Modem::getserialfd() {
  if (global_ttySX.empty()) {
    std::fprintf(stderr, "Sig_strength: Serial device name not specified \n");
    return -1;
  }
  std::string path = smsgw::root_path(global_ttySX);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "In - else\r\nSig_strength: Serial device does not exists \n Error Opening \n");
    return -1;
  }
  if (!S_ISCHR(st.st_mode)) {
    std::fprintf(stderr, "In - else\r\nSig_strength: Serial device type 0x%x, is wrong\n Error Opening \n",
                 static_cast<unsigned>(st.st_mode));
    return -1;
  }
  int fd;
  while ((fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) < 0) {
    int err = errno;
    std::fprintf(stderr, "Failed to open serial - %d\r\n", err);
    if (err != EAGAIN) {
      std::fprintf(stderr, "Sig_strength: Error opening Device!, %d\n Error Opening \n", err);
      return -1;
    }
    std::fprintf(stderr, "Sig_strength: Error \n");
    pause_seconds(1);
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    std::fprintf(stderr, " Error in fcntl on serial port\n");
    close(fd);
    return -1;
  }
  tcflush(fd, TCIOFLUSH);
  termios tio {};
  if (tcgetattr(fd, &tio) != 0) {
    std::fprintf(stderr, "Sig_strength: tcgetattr error, errno=%d\n", errno);
    std::memset(&tio, 0, sizeof tio);
  }
  tio.c_cflag = B115200 | CS8 | CREAD | CLOCAL | CRTSCTS;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tio.c_iflag = 0;
  tio.c_oflag &= ~(OPOST | ONLCR);
  tio.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ISIG | IEXTEN);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSAFLUSH, &tio) != 0) {
    std::fprintf(stderr, "Unable to set serial attributes\n");
    close(fd);
    return -1;
  }
  if (tcgetattr(fd, &tio) != 0)
    std::fprintf(stderr, "Sig_strength: tcgetattr error, errno=%d\n", errno);
  ttyfd = fd;
  return fd;
}

// --- commands and readers ----------------------------------------------------

void Modem::issue_command_to_modem(std::string_view command) {
  bool owns = !tty_busy;
  tty_busy = true;
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool written = write_line(command);
    live(command, "SEND");
    if (!written) continue;
    pause_seconds(1);
    std::string chunk = read_now(299);
    if (chunk.empty()) continue;
    size_t cmt = chunk.find("+CMT:");
    if (cmt == std::string::npos) live(chunk, "RECV");
    check_sim_status(chunk);
    if (cmt != std::string::npos) {
      read_new_sms_buffer(std::string_view(chunk).substr(cmt));
      live(chunk, "RECV");
    }
    if (contains(chunk, "OK")) break;
  }
  if (owns) {
    tty_busy = false;
    if (sweep_deferred) {
      process_rec_unread();
      sweep_deferred = false;
    }
  }
}

std::optional<std::string> Modem::read_atcmd_response(size_t size) {
  for (;;) {
    int r = wait_port(30);
    if (r <= 0) {
      std::fprintf(stderr, "select() - errno - %d\n", r == 0 ? 0 : errno);
      return std::nullopt;
    }
    pause_seconds(1);
    std::string buf(size > 0 ? size - 1 : 0, '\0');
    ssize_t n = read(ttyfd, buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (n == 0) continue;
    buf.resize(static_cast<size_t>(n));
    return buf;
  }
}

std::string Modem::read_from_ttyfd(size_t size) {
  for (;;) {
    int r = wait_port(30);
    if (r == 0) return "TIMED OUT";
    if (r < 0) {
      std::fprintf(stderr, "select() - errno - %d\n", errno);
      return {};
    }
    pause_seconds(1);
    std::string buf(size > 0 ? size - 1 : 0, '\0');
    ssize_t n = read(ttyfd, buf.data(), buf.size());
    if (n < 0) return {};
    if (n == 0) continue;
    buf.resize(static_cast<size_t>(n));
    size_t cmt = buf.find("+CMT:");
    if (cmt != std::string::npos) read_new_sms_buffer(std::string_view(buf).substr(cmt));
    check_sim_status(buf);
    return buf;
  }
}

int Modem::check_response(std::string_view text) {
  check_sim_status(text);
  return classify_send_result(text);
}

void Modem::check_sim_status(std::string_view text) {
  SimIndications wind = sim_indications(text);
  if (wind.no_sim) {
    set_state_byte('0');
    sim_status = "Disabled - No SIM";
    sim_ready = false;
  }
  if (wind.inactive) {
    set_state_byte('0');
    sim_status = "Disabled - SIM Inactive";
    sim_ready = false;
  }
  if (wind.ready) {
    set_state_byte('1');
    sim_status = "Enabled";
    sim_ready = true;
    if (!free_announced && peers.send_ld(smsgw::link::build_ld_free(index))) free_announced = true;
  }
}

// --- initialisation and reset ------------------------------------------------

int Modem::init_modem() {
  int failures = 0;
  size_t next = 0;
  while (next < std::size(kInitList)) {
    const char* command = kInitList[next];
    bool ok = false;
    bool written = write_line(command);
    live(command, "SEND");
    if (written) {
      pause_seconds(3);
      std::string chunk = read_now(599);
      if (!chunk.empty()) {
        live(chunk, "RECV");
        check_sim_status(chunk);
        ok = contains(chunk, "OK");
      }
    }
    if (ok) {
      ++next;
      continue;
    }
    if (++failures >= 3) return -1;
    pause_seconds(3);
  }
  return 1;
}

void Modem::initstring() {
  std::string path = smsgw::root_path("/var/config/mdm" + std::to_string(index) + "_initstrings");
  if (std::FILE* in = std::fopen(path.c_str(), "r")) {
    char buf[127];
    while (std::fgets(buf, sizeof buf, in)) {
      std::string line(buf);
      size_t eq = line.find('=');
      if (line.find("initstring") == std::string::npos || eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      if (value.size() < 2) continue;
      if (value == "AT+CSCS=\"GSM\"\n") modem_charset = 1;
      else if (value == "AT+CSCS=\"PCCP437\"\n") modem_charset = 0;
      else if (value == "AT+CSCS=\"HEX\"\n") modem_charset = 2;
      value = value.substr(0, value.find('\r'));
      value = value.substr(0, value.find('\n'));
      bool written = write_line(value);
      live(value, "SEND");
      if (!written) continue;
      pause_seconds(2);
      std::string answer = read_now(127);
      check_sim_status(answer);
      live(answer, "RECV");
    }
    std::fclose(in);
  }
  if (charset_state_ == CharsetState::kOwn) current_encoding = modem_charset;
  change_charset_state(CharsetEvent::kBackToOwn);
  active_encoding = modem_charset;
}

void Modem::resetmodem(std::string_view command) {
  std::string cmd = command.empty() ? std::string("AT+CFUN=0") : std::string(command);
  tty_busy = true;
  for (;;) {
    // A port that hung up (the modem's device went away) is opened again;
    // a device that was missing at start may have appeared since.
    if (port_hung_up && ttyfd >= 0) {
      close(ttyfd);
      ttyfd = -1;
    }
    port_hung_up = false;
    if (ttyfd < 0) getserialfd();
    issue_command_to_modem(cmd);
    int rc = -1;
    if (modem_count == 1) {
      rc = ioctl(ttyfd, kResetOneModem, 0);
    } else if (modem_count == 4 || modem_count == 8) {
      int line = modem_count == 4 ? index * 2 : index;
      rc = ioctl(ttyfd, kResetModemOfUnit, &line);
    } else {
      live("Modem Reset Unsuccessful", "SEND");
      tty_busy = false;
      return;
    }
    live(rc == 0 ? "Modem Reset successful" : "Modem Reset unsuccessful", "SEND");
    pause_seconds(3);
    if (init_modem() != -1) break;
    service_signals();
  }
  set_state_byte('1');
  initstring();
  tty_busy = false;
  process_rec_unread();
}

void Modem::read_signal_strength() {
  flush_port();
  bool written = write_line(signal_command);
  live(signal_command, "SEND");
  if (!written) return;
  pause_seconds(1);
  std::string answer = read_now(599);
  if (answer.empty()) return;
  live(answer, "RECV");
  if (std::optional<int> value = signal_from_answer(answer, signal_command))
    sigVal = std::to_string(*value);
  for (std::string_view entry : cmt_entries(answer)) read_new_sms(entry);
  check_sim_status(answer);
}

void Modem::send_charset_pair(int encoding) {
  if (encoding < 0 || encoding > 2) encoding = 0;
  issue_command_to_modem(kCharsetPairs[encoding].parameters);
  issue_command_to_modem(kCharsetPairs[encoding].charset);
  active_encoding = encoding;
}

}  // namespace modemd
