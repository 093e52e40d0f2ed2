// The AT dialogue beneath sending and receiving, over the serial port
// (serial_port.h): commands with their retries, the two readers, the SIM
// indications, the initialisation, the user's init strings, the reset and
// the signal strength. What the modem says unasked goes to the driver's one
// dispatcher, dispatch_unsolicited.
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>

#include "common-quillon/activity_log.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/ld_fifo.h"
#include "modemd/dialogue_text.h"
#include "modemd/modem.h"
#include "common-quillon/parsing.h"
#include "modemd/responses.h"
#include "common-quillon/root_path.h"

namespace modemd {
namespace {

// init_modem sends these in order and goes on only after an "OK". ATE0 comes first because it
// turns the echo off, so that later answers do not repeat their command.
constexpr const char* kInitList[] = {
    "ATE0",      "AT+CMEE=1", "AT+CMGF=1", "AT+CSDH=1",
    "AT+WUSS=1", "AT+CSMS=0", "AT+WIND=9", "AT+CNMI=2,2,0,0,0",
};

struct CharsetPair {
  const char* parameters;
  const char* charset;
};
// The place in this table is the encoding number, 0 to 2. initstring assigns the same numbers to
// the user's charset, so the order here and the numbers there must agree.
constexpr CharsetPair kCharsetPairs[] = {
    {"AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\""},
    {"AT+CSMP=1,167,0,4", "AT+CSCS=\"GSM\""},
    {"AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\""},
};

// The serial driver's hardware reset of the appliance's modems.
constexpr unsigned long kResetOneModem = 0x545F;
constexpr unsigned long kResetModemOfUnit = 0x5462;

}  // namespace

// The port's callback captures this, so the Modem must stay at its address for as long as the port
// may call it.
Modem::Modem(std::string device, LinkPeers& link)
    : port([this] { service_signals(); }), peers(link), global_ttySX(std::move(device)) {
  index = tty_to_modem_index(global_ttySX.c_str());
}

// --- the port ----------------------------------------------------------------

// Reads what the port holds and hands it to the dispatcher as unsolicited
// output, so that a message that arrived meanwhile is not thrown away with
// the input.
void Modem::flush_port() {
  if (!port.is_open()) return;
  port.flush_output();
  // The limit of 8 rounds keeps a modem that talks without pause from holding the caller here.
  for (int round = 0; round < 8; ++round) {
    std::string chunk = read_unsolicited();
    if (chunk.empty()) return;
    live(chunk, "RECV");
    dispatch_unsolicited(chunk);
  }
}

int Modem::getserialfd() { return port.open(global_ttySX); }

// --- commands and readers ----------------------------------------------------

void Modem::issue_command_to_modem(std::string_view command) {
  // When a caller such as resetmodem has already claimed the port, the flag and the after_exchange
  // call are left to it; clearing the flag here would release the port in the middle of its work.
  bool owns = !port_use.busy;
  port_use.busy = true;
  // A failed write, silence and an answer without "OK" each use up one of the three tries, so a
  // command answered with an error is sent again. The caller does not learn the outcome.
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool written = port.write_line(command);
    live(command, "SEND");
    if (!written) continue;
    port.pause(1);
    std::string chunk = port.read_now(299);
    if (chunk.empty()) continue;
    live(chunk, "RECV");
    dispatch_unsolicited(chunk);
    if (contains(chunk, "OK")) break;
  }
  if (owns) {
    port_use.busy = false;
    after_exchange();
  }
}

// The answer is returned without being dispatched, unlike in read_from_ttyfd. A timeout, a failed
// wait and a failed read all give no value, while an empty chunk starts a new wait of 30.
std::optional<std::string> Modem::read_atcmd_response(size_t size) {
  for (;;) {
    int r = port.wait(30);
    if (r <= 0) {
      // On a timeout errno was not set by the wait, so 0 is logged instead of a stale value.
      smsgw::diagnostic("select() - errno - %d\n", r == 0 ? 0 : errno);
      return std::nullopt;
    }
    port.pause(1);
    std::optional<std::string> chunk = port.read_chunk(size);
    if (!chunk) return std::nullopt;
    if (chunk->empty()) continue;
    return chunk;
  }
}

// Callers can tell silence from failure: a timeout gives the text "TIMED OUT", an error gives an
// empty string.
std::string Modem::read_from_ttyfd(size_t size) {
  for (;;) {
    int r = port.wait(30);
    if (r == 0) return "TIMED OUT";
    if (r < 0) {
      smsgw::diagnostic("select() - errno - %d\n", errno);
      return {};
    }
    port.pause(1);
    std::optional<std::string> chunk = port.read_chunk(size);
    if (!chunk) return {};
    if (chunk->empty()) continue;
    dispatch_unsolicited(*chunk);
    return *chunk;
  }
}

int Modem::check_response(std::string_view text) {
  check_sim_status(text);
  return classify_send_result(text);
}

// The three checks are independent and run in this order, so when one text holds several
// indications the last one wins: "no SIM" followed by "ready" leaves the state at '1'.
void Modem::check_sim_status(std::string_view text) {
  SimIndications wind = sim_indications(text);
  if (wind.no_sim) {
    set_state_byte('0');
    sim.status = "Disabled - No SIM";
    sim.ready = false;
  }
  if (wind.inactive) {
    set_state_byte('0');
    sim.status = "Disabled - SIM Inactive";
    sim.ready = false;
  }
  if (wind.ready) {
    set_state_byte('1');
    sim.status = "Enabled";
    sim.ready = true;
    // The flag is set only when the send succeeded, so a failed announcement is tried again at the
    // next ready indication and a successful one is not repeated.
    if (!sim.free_announced && peers.send_ld(smsgw::link::build_ld_free(index))) sim.free_announced = true;
  }
}

// --- initialisation and reset ------------------------------------------------

int Modem::init_modem() {
  // Failures add up over the whole list, not per command: one at ATE0 and two at AT+CMGF=1 already
  // give -1. A failed command is repeated, since next moves on only after an "OK".
  int failures = 0;
  size_t next = 0;
  while (next < std::size(kInitList)) {
    const char* command = kInitList[next];
    bool ok = false;
    bool written = port.write_line(command);
    live(command, "SEND");
    if (written) {
      port.pause(3);
      std::string chunk = port.read_now(599);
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
    port.pause(3);
  }
  return 1;
}

void Modem::initstring() {
  std::string path = smsgw::root_path("/var/config/mdm" + std::to_string(index) + "_initstrings");
  if (std::FILE* in = std::fopen(path.c_str(), "r")) {
    // A line longer than 126 characters arrives in pieces, and a piece lacking either "initstring"
    // or "=" is skipped.
    char buf[127];
    while (std::fgets(buf, sizeof buf, in)) {
      std::string line(buf);
      size_t eq = line.find('=');
      if (line.find("initstring") == std::string::npos || eq == std::string::npos) continue;
      // The cut is at the first "=", so a value such as AT+CSCS="GSM" keeps its own equals sign.
      std::string value = line.substr(eq + 1);
      // The newline is still attached here, so a size below 2 means that nothing stands after the
      // "=".
      if (value.size() < 2) continue;
      // These comparisons include the newline and so must come before the cuts below.
      if (value == "AT+CSCS=\"GSM\"\n") charsets.own = 1;
      else if (value == "AT+CSCS=\"PCCP437\"\n") charsets.own = 0;
      else if (value == "AT+CSCS=\"HEX\"\n") charsets.own = 2;
      value = value.substr(0, value.find('\r'));
      value = value.substr(0, value.find('\n'));
      bool written = port.write_line(value);
      live(value, "SEND");
      if (!written) continue;
      port.pause(2);
      std::string answer = port.read_now(127);
      check_sim_status(answer);
      live(answer, "RECV");
    }
    std::fclose(in);
  }
  // The state is tested before the event below can change it; only in the kOwn state does the
  // current charset follow the one just read.
  if (charset_state_ == CharsetState::kOwn) charsets.current = charsets.own;
  change_charset_state(CharsetEvent::kBackToOwn);
  charsets.active = charsets.own;
}

// This repeats until init_modem succeeds, with no limit on the rounds; the other way out is a
// modem_count that is not 1, 4 or 8. The port is marked busy throughout, so the commands sent
// inside do not release it.
void Modem::resetmodem(std::string_view command) {
  std::string cmd = command.empty() ? std::string("AT+CFUN=0") : std::string(command);
  port_use.busy = true;
  for (;;) {
    // A port that hung up (the modem's device went away) is opened again;
    // a device that was missing at start may have appeared since.
    if (port.hung_up()) port.close();
    port.clear_hang_up();
    if (!port.is_open()) getserialfd();
    issue_command_to_modem(cmd);
    int rc = -1;
    if (modem_count == 1) {
      rc = ioctl(port.fd(), kResetOneModem, 0);
    } else if (modem_count == 4 || modem_count == 8) {
      int line = modem_count == 4 ? index * 2 : index;
      rc = ioctl(port.fd(), kResetModemOfUnit, &line);
    } else {
      live("Modem Reset Unsuccessful", "SEND");
      port_use.busy = false;
      return;
    }
    // A failed ioctl is only logged; whether the modem is usable is decided by init_modem.
    live(rc == 0 ? "Modem Reset successful" : "Modem Reset unsuccessful", "SEND");
    port.pause(3);
    if (init_modem() != -1) break;
    // Since the loop may go on for long, pending signals are handled between the rounds.
    service_signals();
  }
  set_state_byte('1');
  // The user's strings follow the built-in list, so their settings take effect over it.
  initstring();
  port_use.busy = false;
  process_rec_unread();
}

void Modem::read_signal_strength() {
  // Earlier output is cleared out first, so that it does not mix with the answer read below.
  flush_port();
  bool written = port.write_line(sim.signal_command);
  live(sim.signal_command, "SEND");
  if (!written) return;
  port.pause(1);
  std::string answer = port.read_now(599);
  if (answer.empty()) return;
  live(answer, "RECV");
  // If the answer holds no value, the last known strength stays.
  if (std::optional<int> value = signal_from_answer(answer, sim.signal_command))
    sim.signal = std::to_string(*value);
  // Unsolicited text may have arrived along with the answer, so the dispatcher gets to see it too.
  dispatch_unsolicited(answer);
}

void Modem::send_charset_pair(int encoding) {
  // An encoding outside 0 to 2 falls back to 0, which also keeps the table index in range.
  if (encoding < 0 || encoding > 2) encoding = 0;
  issue_command_to_modem(kCharsetPairs[encoding].parameters);
  issue_command_to_modem(kCharsetPairs[encoding].charset);
  charsets.active = encoding;
}

}  // namespace modemd
