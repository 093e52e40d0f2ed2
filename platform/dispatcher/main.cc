// jobdispatcher: reads the LD FIFO, hands each announced job to a free
// modem's command port and asks msgcore for work. See README.md.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <type_traits>

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/event_loop.h"
#include "platform/dispatcher/dispatch_policy.h"
#include "common-quillon/link/command_port.h"
#include "common-quillon/link/dispatched_jobs.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/link/shared_memory.h"
#include "common-quillon/parsing.h"
#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

constexpr const char* kModule = "jobdispatcher";

void usage(FILE* to) {
  std::fputs(
      "usage: jobdispatcher [--trace PATH]\n"
      "Creates /var/run/LD_FIFO and the key-9 segment, reads the LD FIFO, hands\n"
      "jobs to the modems' command ports and asks msgcore for work with P_JB.\n"
      "  --trace PATH  append every line read and every datagram sent to PATH\n"
      "                (an appliance path)\n",
      to);
}

class Trace {
 public:
  explicit Trace(const std::string& appliance_path) {
    if (!appliance_path.empty()) out_.open(smsgw::root_path(appliance_path), std::ios::app);
  }
  bool ok(const std::string& appliance_path) const { return appliance_path.empty() || out_.good(); }
  void line(const std::string& text) {
    if (out_.is_open()) out_ << text << '\n' << std::flush;
  }

 private:
  std::ofstream out_;
};

class Dispatcher {
 public:
  Dispatcher(int modem_count, Trace& trace)
      : policy_(modem_count), trace_(trace) {}

  void handle_line(const std::string& line) {
    trace_.line("< " + line);
    auto message = smsgw::link::parse_ld_line(line);
    if (!message) {
      smsgw::debug_log(kModule, "handle_line", message.error());
      return;
    }
    run(policy_.on_message(*message));
    publish_jobs_in_hand();
  }

  void tick() {
    run(policy_.on_tick());
    publish_jobs_in_hand();
  }

  // The count of jobs in hand, rewritten whole when it changed (and once at
  // start, so that a count left by an earlier run is never read).
  void publish_jobs_in_hand() {
    int jobs = policy_.jobs_in_hand();
    if (jobs == published_) return;
    namespace link = smsgw::link;
    if (smsgw::replace_file(link::kDispatchedJobsPath, link::build_dispatched_jobs(jobs)))
      published_ = jobs;
  }

  // Takes over the jobs an earlier dispatcher had handed out and not seen
  // done (it was killed): they go to their modems again.
  void restore_handed() {
    auto text = smsgw::read_file(dispatcher::kHandedPath);
    if (!text) return;
    for (auto& [modem, name] : dispatcher::parse_handed_file(*text)) {
      trace_.line("! handed before a restart, held for modem " + std::to_string(modem) + ": " +
                  name);
      policy_.restore_handed(modem, std::move(name));
    }
  }

 private:
  void run(const std::vector<dispatcher::Action>& actions) {
    record_handed();
    for (const auto& action : actions) std::visit([&](const auto& a) { carry_out(a); }, action);
  }

  // The record goes to disk before the job's datagram: a job the dispatcher
  // dies with after sending it is handed again by the next one.
  void record_handed() {
    const std::vector<std::string>& now = policy_.handed();
    if (now == recorded_) return;
    if (!smsgw::replace_file(dispatcher::kHandedPath, dispatcher::build_handed_file(now)))
      smsgw::debug_log(kModule, "record_handed", "cannot write the record of handed jobs");
    recorded_ = now;
  }

  void carry_out(const dispatcher::SendToModem& send) {
    bool ok = smsgw::link::send_to_command_port(send.modem_index, send.datagram);
    trace_.line("> modem " + std::to_string(send.modem_index) + ": " + send.datagram);
    if (!ok) smsgw::debug_log(kModule, "send_to_modem", "send failed: " + send.datagram);
  }

  void carry_out(const dispatcher::RequestWork& request) {
    std::string datagram = smsgw::link::build_job_request(request.modem_can_take, request.any_can_take);
    bool ok = smsgw::unix_send_to(socket_.get(), smsgw::link::kMsgcoreSocketPath, datagram);
    policy_.request_sent(ok);
    std::string map;
    for (size_t i = 5; i < datagram.size(); ++i) map += datagram[i] ? '1' : '0';
    trace_.line(std::string(ok ? "> P_JB " : "> P_JB (not delivered) ") + map);
  }

  void carry_out(const dispatcher::Note& note) {
    trace_.line("! " + note.text);
    smsgw::debug_log(kModule, "dispatch", note.text);
  }

  dispatcher::DispatchPolicy policy_;
  Trace& trace_;
  int published_ = -1;
  std::vector<std::string> recorded_;
  smsgw::UniqueFd socket_ = smsgw::unix_dgram_socket();
};

// Reads what the FIFO holds now; false when reading failed for good.
bool drain_fifo(int fd, smsgw::link::LdLineReader& reader) {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      reader.feed(std::string_view(buf, n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string trace_path;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    if (arg == "--trace" && i + 1 < argc) {
      trace_path = argv[++i];
      continue;
    }
    smsgw::diagnostic("jobdispatcher: unknown argument: %s\n", arg.c_str());
    usage(stderr);
    return 2;
  }

  std::signal(SIGTERM, on_stop);
  std::signal(SIGINT, on_stop);
  std::signal(SIGPIPE, SIG_IGN);

  Trace trace(trace_path);
  if (!trace.ok(trace_path)) {
    smsgw::diagnostic("jobdispatcher: cannot open trace file %s\n", trace_path.c_str());
    return 1;
  }
  smsgw::UniqueFd fifo = smsgw::link::create_and_open_ld_fifo();
  if (!fifo) {
    smsgw::diagnostic("jobdispatcher: cannot create or open %s: %s\n",
                 smsgw::root_path(smsgw::link::kLdFifoPath).c_str(), std::strerror(errno));
    return 1;
  }
  // A writer of our own keeps the FIFO from reading as closed while no
  // driver or msgcore has it open.
  smsgw::UniqueFd keep_open(
      ::open(smsgw::root_path(smsgw::link::kLdFifoPath).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  auto encoding = smsgw::link::create_dispatcher_encoding();
  if (!encoding) {
    smsgw::diagnostic("jobdispatcher: cannot create shared memory key 9: %s\n",
                 std::strerror(errno));
    return 1;
  }

  const int modem_count = get_modem_count();
  Dispatcher dispatcher(modem_count, trace);
  dispatcher.publish_jobs_in_hand();
  smsgw::link::LdLineReader reader;
  trace.line("started with " + std::to_string(modem_count) + " modem(s)");
  dispatcher.restore_handed();

  smsgw::EventLoop loop;
  (void)loop.add_repeating_timer(smsgw::seconds(1), [&] { dispatcher.tick(); });
  int fifo_error = 0;  // errno of a read of the FIFO that failed for good
  loop.watch(fifo.get(), [&](int fd) {
    if (!drain_fifo(fd, reader)) {
      fifo_error = errno ? errno : EIO;
      return;
    }
    for (const auto& line : reader.take_lines()) dispatcher.handle_line(line);
  });
  while (!stop_requested && !fifo_error) (void)loop.run_once();
  if (fifo_error) {
    smsgw::diagnostic("jobdispatcher: reading the LD FIFO failed: %s\n",
                 std::strerror(fifo_error));
    return 1;
  }
  trace.line("stopped");
  return 0;
}
