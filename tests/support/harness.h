// The shared harness of the multi-process scenarios: a whole appliance under
// a fresh temporary root, the real programs started and stopped in it, and
// small helpers to talk to them over their sockets, pipes and files.
//
// A scenario test runs under tests/support/in_namespaces.sh (the
// smsgw_add_scenario_test() CMake helper arranges that), so every case has
// its own network, IPC, PID and mount namespaces: the real ports, System V
// keys and process names are free for it, and the test process is PID 1 of
// its namespace.
//
//   smsgw::test::Scenario s;                 // fresh root, environment set
//   s.start_syslog();                        // real rsyslogd on $ROOT/dev/log
//   auto& inbox = s.start("inboxd");         // $ROOT/bin/inboxd
//   ASSERT_TRUE(s.wait_for_file("/var/run/INBOXSQL_SMS"));
//   ...                                      // destructor stops everything
//
// Paths taken by the helpers are appliance paths ("/var/run/LD_FIFO"): the
// root is put in front through smsgw::root_path(). Host paths (already below
// the root) are accepted as well.
//
// Every timeout here is real time (not scaled by SMSGW_TIME_SCALE): it is a
// generous bound on a wait for a condition, never a pause.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/datagram.h"
#include "common-quillon/unique_fd.h"

namespace smsgw::test {

using Millis = std::chrono::milliseconds;

// The bound of every wait when none is given: long enough for a loaded
// machine running fifteen scenarios at once.
inline constexpr Millis kWait{20000};

// Settings of a scenario, fixed when it is made.
struct ScenarioOptions {
  // SMSGW_TIME_SCALE of the scenario's processes (and of the test process).
  double time_scale = 0.01;
  // Keep the root after the scenario even when SMSGW_KEEP_ROOT is unset.
  bool keep_root = false;
};

// A program started by a Scenario. Owned by the Scenario (the reference
// returned by Scenario::start() lives as long as the Scenario); it is
// stopped when the Scenario ends unless it was stopped or waited for before.
class Process {
 public:
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The name it was started by (first argument of Scenario::start()).
  const std::string& name() const { return name_; }
  // Host paths of the files that hold its standard output and error:
  // $ROOT/.harness/<basename>.<pid>.out and .err (outside every appliance
  // directory, so no program of the appliance sees them).
  const std::string& stdout_path() const { return out_path_; }
  const std::string& stderr_path() const { return err_path_; }
  // What it has written so far.
  std::string stdout_text() const;
  std::string stderr_text() const;

  // True while it has not exited (reaps it when it has).
  bool is_running();
  // Sends a signal to it; false when it is gone.
  bool signal(int sig);
  // Waits up to timeout for it to exit; its wait status (as waitpid gives
  // it, use WIFEXITED/WEXITSTATUS) or nothing on timeout.
  std::optional<int> wait_exit(Millis timeout = kWait);
  // Exit code when it exited normally, -1 while running, 128+signal when a
  // signal ended it.
  int exit_code() const;
  // SIGTERM, then SIGKILL when it has not exited within timeout; waits for
  // it and returns its wait status. A process already gone returns its
  // status at once.
  int stop(Millis timeout = Millis(5000));

 private:
  friend class Scenario;
  Process(std::string name, pid_t pid, std::string out_path, std::string err_path);
  void record_exit(int status);

  std::string name_;
  pid_t pid_;
  std::string out_path_;
  std::string err_path_;
  std::optional<int> status_;
};

// One appliance under a fresh root. Non-copyable; the constructor throws
// std::runtime_error (a test failure) when the root cannot be made.
//
// The constructor
// - creates /tmp/smsgw-scenario-XXXXXX and runs scripts/make_root.sh on it
//   (appliance directories, build/bin linked into $ROOT/bin, the names of
//   tests/support/sbin_programs.txt into $ROOT/sbin, every overlay tree of
//   the checkout copied on top);
// - sets SMSGW_ROOT, SMSGW_TIME_SCALE and PATH=$ROOT/bin:$ROOT/sbin:<PATH>
//   in the test process's own environment (inherited by everything it
//   starts) and reloads root_path() and the time scale.
// The destructor stops every process still running (SIGTERM, SIGKILL after
// a bound, then whatever else is left in their process groups), restores
// the environment, and removes the root unless SMSGW_KEEP_ROOT is set, the
// options say keep, or the test failed (then the path is printed).
class Scenario {
 public:
  explicit Scenario(ScenarioOptions options = {});
  ~Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  // The host directory of the root, without a trailing slash.
  const std::string& root() const { return root_; }
  // The host path of an appliance path (root_path()).
  std::string path(std::string_view appliance_path) const;

  // --- Files -------------------------------------------------------------
  // Writes a whole file (parent directories made), mode 0644 unless given.
  // False on failure.
  bool write_file(std::string_view appliance_path, std::string_view contents,
                  mode_t mode = 0644) const;
  // The whole file, or nothing when it cannot be read.
  std::optional<std::string> read_file(std::string_view appliance_path) const;
  bool exists(std::string_view appliance_path) const;
  bool remove_file(std::string_view appliance_path) const;
  // Makes a named pipe (parent directories made); false on failure.
  bool make_fifo(std::string_view appliance_path, mode_t mode = 0666) const;

  // --- Waiting -----------------------------------------------------------
  // Polls the predicate (every few milliseconds, reaping exited children on
  // the way) until it is true or the timeout passes. Returns its last value.
  bool wait_until(const std::function<bool()>& predicate, Millis timeout = kWait);
  bool wait_for_file(std::string_view appliance_path, Millis timeout = kWait);
  bool wait_for_no_file(std::string_view appliance_path, Millis timeout = kWait);
  // Waits until the file contains the text. A Process's output files may
  // be given by their host paths: wait_for_text_in_file(p.stderr_path(), ..).
  bool wait_for_text_in_file(std::string_view appliance_path, std::string_view text,
                             Millis timeout = kWait);
  // Waits until a Unix datagram socket is bound at the appliance path (a
  // connect() to it succeeds), e.g. a store daemon ready for requests.
  bool wait_for_unix_socket(std::string_view appliance_path, Millis timeout = kWait);
  // Waits until some socket of the scenario's network is bound to the UDP
  // port (any local address), e.g. a daemon ready on its request port.
  bool wait_for_udp_port(uint16_t port, Millis timeout = kWait);
  // The live (not zombie) processes of the scenario whose command name is
  // the given name (cut to 15 characters, as the kernel keeps it), e.g. the
  // drivers msgcore started: pids_of("modemd").
  std::vector<pid_t> pids_of(std::string_view name) const;

  // --- Processes ---------------------------------------------------------
  // Starts a program. A bare name is looked up in $ROOT/bin, then $ROOT/sbin,
  // then PATH; a path with a slash is used as it is (an appliance path such
  // as "/sbin/save" is taken below the root when it exists there). args are
  // the arguments after argv[0] (argv[0] is the name as given). extra_env
  // entries ("KEY=value") are added to or replace the scenario's
  // environment. The working directory is the root. stdin is /dev/null;
  // stdout and stderr go to the files named in Process. Each program gets
  // its own process group. Throws std::runtime_error when the program
  // cannot be found or started.
  Process& start(const std::string& program, const std::vector<std::string>& args = {},
                 const std::vector<std::string>& extra_env = {});
  // Runs a program to its end (as start(), then wait_exit(timeout)); its
  // exit code (128+signal when a signal ended it), or -1 on timeout (it is
  // killed then). *process, when given, points at it for its output.
  int run(const std::string& program, const std::vector<std::string>& args = {},
          Process** process = nullptr, Millis timeout = kWait,
          const std::vector<std::string>& extra_env = {});
  // Starts the root's own rsyslogd with the shipped configuration
  // (platform/rsyslog/start_rsyslogd.sh) and waits until it listens on
  // $ROOT/dev/log. Throws std::runtime_error when it does not come up.
  Process& start_syslog(Millis timeout = kWait);

  // --- UDP on 127.0.0.1 --------------------------------------------------
  // One datagram from a fresh unbound socket; false on failure.
  bool udp_send(uint16_t port, std::string_view bytes) const;
  // A socket bound to 127.0.0.1:port; invalid on failure.
  UniqueFd udp_listen(uint16_t port) const;
  // One datagram from a request/reply exchange: sends bytes to port from a
  // fresh socket and waits for the first answer (up to max_bytes).
  std::optional<std::string> udp_request(uint16_t port, std::string_view bytes,
                                         Millis timeout = kWait,
                                         size_t max_bytes = 65536) const;
  // Several datagrams in order from one socket (a framed request), then the
  // first answer.
  std::optional<std::string> udp_request(uint16_t port, const std::vector<std::string>& datagrams,
                                         Millis timeout = kWait,
                                         size_t max_bytes = 65536) const;

  // --- Unix datagrams ----------------------------------------------------
  // A socket bound at the appliance path (an old socket file removed first).
  UniqueFd unix_listen(std::string_view appliance_path) const;
  // One datagram from a fresh unbound socket to the appliance path.
  bool unix_send(std::string_view appliance_path, std::string_view bytes) const;
  // One datagram from fd to the appliance path (so replies come back to fd).
  bool unix_send_from(int fd, std::string_view appliance_path, std::string_view bytes) const;

  // --- Receiving on any datagram socket ----------------------------------
  // The next datagram on fd (at most max_bytes), or nothing on timeout.
  static std::optional<smsgw::Datagram> receive(int fd, Millis timeout = kWait,
                                                size_t max_bytes = 65536);
  static std::optional<std::string> receive_text(int fd, Millis timeout = kWait,
                                                 size_t max_bytes = 65536);

  // --- Named pipes -------------------------------------------------------
  // Opens a FIFO for reading without blocking (so writers that open it
  // afterwards do not block, and opening does not wait for a writer).
  // Invalid on failure.
  UniqueFd open_fifo_reader(std::string_view appliance_path) const;
  // Opens a FIFO for writing without waiting; invalid when no reader holds
  // it open (ENXIO) or on failure.
  UniqueFd open_fifo_writer(std::string_view appliance_path) const;

  // --- Keeping FIFO reads line by line -----------------------------------
  // Reads bytes from fd (a FIFO or any stream) into an internal buffer kept
  // per fd until a "\n" arrives; returns the line without it, or nothing on
  // timeout (the partial line is kept for the next call).
  std::optional<std::string> read_line(int fd, Millis timeout = kWait);

 private:
  void make_root();
  void set_environment();
  void restore_environment();
  void reap();
  void stop_all();
  std::string find_program(const std::string& program) const;

  ScenarioOptions options_;
  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_env_;
  std::list<std::unique_ptr<Process>> processes_;
  std::map<int, std::string> line_buffers_;
};

// The checkout and the build directory the harness was built from: the
// scenario's programs, overlays and scripts come from these two.
std::string source_dir();
std::string build_dir();

// The live (not zombie) processes named `name` (cut to the 15 characters
// the kernel keeps of a name), sorted; `keep`, when given, narrows them.
std::vector<pid_t> live_processes_named(std::string_view name,
                                        const std::function<bool(pid_t)>& keep = {});

// How often needle stands in text (non-overlapping): lines of a log or a
// trace counted.
size_t count_of(std::string_view text, std::string_view needle);

// A TCP socket listening on 127.0.0.1:port (address reuse on, backlog 8),
// for a peer a test plays; invalid on failure.
UniqueFd tcp_listen(uint16_t port);

}  // namespace smsgw::test
