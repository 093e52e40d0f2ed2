// Start-up, the main loop, the command table, the pause toggle, the timer,
// the statistics file and the ways the driver ends.
//
// Signal handlers only count what arrived; the loop (and every wait inside
// an exchange, for SIGTERM and SIGUSR1) acts on the counts.
#include "modemd/main_loop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common-quillon/activity_log.h"
#include "modemd/commands.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/event_loop.h"
#include "common-quillon/link/command_port.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/pid_file.h"
#include "common-quillon/link/shared_memory.h"
#include "modemd/modem.h"
#include "common-quillon/parsing.h"
#include "common-quillon/root_path.h"
#include "modemd/settings.h"
#include "common-quillon/syslog_sink.h"
#include "common-quillon/time_scale.h"

namespace modemd {
namespace {

volatile sig_atomic_t g_stats_requests = 0;
volatile sig_atomic_t g_pause_toggles = 0;
volatile sig_atomic_t g_term = 0;
volatile sig_atomic_t g_ticks = 0;
volatile char* g_state_byte = nullptr;
Modem* g_modem = nullptr;

void on_sigusr1(int) { g_stats_requests = g_stats_requests + 1; }
void on_sigusr2(int) { g_pause_toggles = g_pause_toggles + 1; }
void on_sigterm(int) { g_term = 1; }
void on_sigalrm(int) { g_ticks = g_ticks + 1; }
// A fault cannot wait for the loop: the modem is marked unusable and the
// process ends at once.
void on_sigsegv(int) {
  if (g_state_byte) *g_state_byte = '0';
  _exit(0);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: waits see EINTR and serve the marks
  sigaction(sig, &sa, nullptr);
}

[[noreturn]] void sig_term(Modem& m) {
  m.set_state_byte('0');
  m.sim.status = "Disabled - SIM Inactive";
  m.sim.signal = "0";
  m.write_stats_file();
  smsgw::diagnostic("debug: %s: %s: calling exit(0)\n", "modemd/main_loop", "sig_term");
  smsgw::log_close();
  std::exit(0);
}

std::string until_zero(std::string_view bytes) {
  size_t zero = bytes.find('\0');
  std::string text(zero == std::string_view::npos ? bytes : bytes.substr(0, zero));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

smsgw::UniqueFd open_command_socket(int modem_index) {
  std::optional<uint16_t> port = smsgw::link::command_port(modem_index);
  if (!port) return {};
  smsgw::UniqueFd fd = smsgw::udp_bind(*port);
  if (fd) {
    int flags = fcntl(fd.get(), F_GETFL);
    fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  }
  return fd;
}

// The loop's descriptors in the order a pass serves them: the serial port,
// then the command port. Either may be replaced between passes (a modem
// reset reopens the port, a command port that could not be bound is tried
// again), so the watches follow them before every wait.
class DriverWatches {
 public:
  DriverWatches(smsgw::EventLoop& loop, Modem& m, const smsgw::UniqueFd& commands)
      : loop_(loop), m_(m), commands_(commands) {}

  void sync() {
    if (m_.port.fd() == tty_ && commands_.get() == command_port_) return;
    if (tty_ >= 0) loop_.unwatch(tty_);
    if (command_port_ >= 0) loop_.unwatch(command_port_);
    tty_ = m_.port.fd();
    command_port_ = commands_.get();
    if (tty_ >= 0) loop_.watch(tty_, [this](int) { m_.receive_new_sms(); });
    if (command_port_ >= 0)
      loop_.watch(command_port_, [this](int fd) {
        if (auto d = smsgw::receive_datagram(fd, smsgw::link::kCommandReadSize))
          m_.on_command_datagram(d->bytes);
      });
  }

 private:
  smsgw::EventLoop& loop_;
  Modem& m_;
  const smsgw::UniqueFd& commands_;
  int tty_ = -1;
  int command_port_ = -1;
};

}  // namespace

// --- statistics ----------------------------------------------------------------

void Modem::write_stats_file() const {
  Stats s{sim.signal, counters.smsCount, counters.send_rate, counters.recv_rate, sim.status};
  replace_file(stats_path(index), build_stats(s));
}

void Modem::load_stats_file() {
  Stats s{sim.signal, counters.smsCount, counters.send_rate, counters.recv_rate, sim.status};
  load_stats(index, s);
  sim.signal = s.sigVal;
  counters.smsCount = s.smsCount;
  counters.send_rate = s.send_rate;
  counters.recv_rate = s.recv_rate;
  sim.status = s.sim_status;
}

void Modem::service_signals() {
  if (g_term) sig_term(*this);
  if (g_stats_requests) {
    g_stats_requests = 0;
    write_stats_file();
  }
}

// --- commands ------------------------------------------------------------------

void Modem::on_command_datagram(std::string_view datagram) {
  std::string text = until_zero(datagram);
  if (text.empty()) return;
  Command command = classify_command(text);
  switch (command.kind) {
    case CommandKind::kSignalCommand:
      sim.signal_command = command.value;
      break;
    case CommandKind::kIgnored:
      break;
    case CommandKind::kResetModem:
      resetmodem("AT+CFUN=0");
      break;
    case CommandKind::kInternationalDial:
      max_digits = std::atoi(command.value.c_str());
      break;
    case CommandKind::kDirectMessage:
      handle_direct_message(datagram);
      break;
    case CommandKind::kJob:
      // The dispatcher hands a job again to a driver that started anew, as
      // it cannot know whether the old one took it; a job this driver holds
      // already (from its list of unfinished jobs) is not taken twice.
      if (queue.contains(command.value) ||
          (held_node && held_node->name == command.value.substr(0, kJobNameMax))) {
        smsgw::debug_log("modemd/main_loop", "on_command_datagram",
                         "job already held: " + command.value);
        break;
      }
      queue.push(command.value);
      // Only a job file of the unit is kept for a restart; any other name
      // is reported done when its turn comes.
      if (auto name = smsgw::link::parse_job_name(queue.nodes().back().name);
          name && smsgw::link::is_job_file_path(name->path))
        add_to_jobs_file(index, queue.nodes().back().name);
      break;
  }
}

void Modem::dispatch_unsolicited(std::string_view chunk) {
  if (size_t cmt = chunk.find("+CMT:"); cmt != std::string_view::npos)
    read_new_sms_buffer(chunk.substr(cmt));
  check_sim_status(chunk);
}

void Modem::pause_toggle() {
  if (!paused) {
    paused = true;
    if (job.open && !queue.empty()) {
      job.open = false;
      job.bytes.clear();
      if (charset_state_ == CharsetState::kJob) switch_back_to_modem_charset();
      held_node = queue.pop();
    }
    peers.send_ld(sim.ready ? smsgw::link::build_ld_job_done(index, 1,
                                                              smsgw::link::kPauseToggleJobId)
                            : smsgw::link::build_ld_busy(index));
  } else {
    paused = false;
    if (held_node) queue.push_node(std::move(*held_node));
    held_node.reset();
  }
}

void Modem::end_direct_charset() {
  if (charset_state_ != CharsetState::kDirect || !charsets.handed_out) return;
  int32_t handed_out = *charsets.handed_out;
  if (handed_out == -1 || handed_out != charsets.current) switch_back_to_modem_charset();
}

void Modem::timer_tick() {
  counters.tick_counter += 2;
  queue.push(kSignalPseudoJob);
  if (counters.tick_counter % 30 == 0) {
    if (port_use.busy) port_use.sweep_deferred = true;
    else process_rec_unread();
  }
  counters.send_rate = counters.sent / 2;
  counters.recv_rate = counters.received / 2;
  counters.sent = counters.received = counters.failed = 0;
}

// --- the process -----------------------------------------------------------------

int run_driver(const std::string& device) {
  smsgw::diagnostic("debug: %s: %s: starting on %s\n", "modemd/main_loop", "main",
               device.c_str());
  RealLinkPeers peers;
  Modem m(device, peers);
  g_modem = &m;
  install(SIGUSR2, on_sigusr2);
  signal(SIGPIPE, SIG_IGN);
  if (!peers.start_unix_domain()) {
    smsgw::diagnostic("Cannot open Socket \n");
    return 1;
  }
  smsgw::log_open(smsgw::modem_log_identity(m.index), LOG_LOCAL0);
  m.load_stats_file();
  m.max_digits = read_international_dialing();
  install(SIGUSR1, on_sigusr1);
  install(SIGTERM, on_sigterm);
  install(SIGSEGV, on_sigsegv);
  m.modem_count = get_modem_count();
  smsgw::link::write_pid_record(m.index, device, getpid());

  m.getserialfd();
  smsgw::UniqueFd commands = open_command_socket(m.index);
  if (!commands) smsgw::diagnostic("bind fails\n");

  auto states = smsgw::link::SharedMemory::attach(smsgw::link::kBusyFlagsKey,
                                                  static_cast<size_t>(m.modem_count), 0666, false);
  if (!states || static_cast<int>(states->size()) <= m.index) return 0;
  m.sim.state_byte = reinterpret_cast<volatile char*>(states->data() + m.index);
  g_state_byte = m.sim.state_byte;
  peers.initialize_ld_fifo();
  auto dispatch = smsgw::link::attach_dispatcher_encoding();
  if (!dispatch) return 1;
  m.charsets.handed_out = reinterpret_cast<const volatile int32_t*>(dispatch->data());

  // A driver killed between a send's prompt and its Ctrl-Z leaves the modem
  // taking text, where the reset below would only lengthen the text: ESC
  // ends the text without sending it (a modem taking commands skips it as
  // it skips every control byte before "AT").
  (void)m.port.write_bytes("\x1B");
  m.resetmodem("AT+CFUN=0");
  m.read_signal_strength();
  if (m.sim.ready && !m.sim.free_announced &&
      peers.send_ld(smsgw::link::build_ld_free(m.index)))
    m.sim.free_announced = true;
  install(SIGALRM, on_sigalrm);
  smsgw::scaled_alarm(std::chrono::seconds(180), std::chrono::seconds(120));
  m.send_loopback_sms();
  process_unfinished_jobs(m.index, m.queue);

  const std::string reregister =
      smsgw::root_path("/var/run/reregister_now." + std::to_string(m.index));
  smsgw::EventLoop loop;
  DriverWatches watches(loop, m, commands);
  loop.set_after_wait([&m](smsgw::EventLoop::Wake wake) {
    if (wake == smsgw::EventLoop::Wake::kFailed) m.port.pause(1);
    while (g_pause_toggles > 0) {
      g_pause_toggles = g_pause_toggles - 1;
      m.pause_toggle();
    }
    m.end_direct_charset();
    return true;
  });
  for (;;) {
    m.service_signals();
    while (g_ticks > 0) {
      g_ticks = g_ticks - 1;
      m.timer_tick();
    }
    if (!commands) commands = open_command_socket(m.index);  // the port may free up

    // With a number or part waiting to go the loop only looks at the ports;
    // the one-second wait is for an idle modem.
    bool work = m.sim.ready && (!m.queue.empty() || m.pending_sms.in_use);
    if (unlink(reregister.c_str()) == 0) m.resetmodem("AT+CFUN=1");
    watches.sync();
    (void)loop.run_once(work ? smsgw::microseconds(0) : smsgw::seconds(1));

    if (m.sim.ready && m.pending_sms.in_use) m.complete_pending_sms();
    if (!m.queue.empty()) m.send_new_sms();
    if (m.port_use.sweep_deferred && !m.port_use.busy) m.process_rec_unread();
  }
}

}  // namespace modemd
