// The scenario root, the processes started in it, and the small I/O helpers
// the scenarios share.
#include "tests/support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"

// Gives each scenario a temporary root directory and runs programs in it as children, each in its
// own process group with its output going to files under .harness. The constructor builds the root
// by a script, then points SMSGW_ROOT, SMSGW_TIME_SCALE and PATH at it; the destructor stops the
// processes, restores the variables and removes the root unless it is to be kept. These variables
// belong to the whole test process, so scenarios must not overlap. Waits poll against a
// steady-clock deadline, and a program's exit is learnt in Process::is_running.
extern char** environ;

namespace smsgw::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often a wait looks again at its condition.
constexpr Millis kPollInterval{5};

void pause_briefly() { std::this_thread::sleep_for(kPollInterval); }

// Clamped at 0 because poll takes a negative timeout as "wait for ever".
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads to the end of the stream instead of asking for the size, since files under /proc report a
// size of 0. Nothing means that the file did not open; an empty file gives an empty string.
std::optional<std::string> slurp(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool make_parent_dirs(const std::string& host_path) {
  std::error_code ec;
  fs::create_directories(fs::path(host_path).parent_path(), ec);
  return !ec;
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The environment of a child: ours with the extra "KEY=value" entries added
// or replacing ours.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& entry : extra) {
    // The key keeps its '=', so "PATH=/x" replaces "PATH=/bin" but leaves "PATHS=1" alone.
    std::string key = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(key); });
    env.push_back(entry);
  }
  return env;
}

// The result points into the given strings, which must therefore stay alive and unchanged until
// execve; the null pointer ends the list as execve requires.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// In the child between fork and exec: a clean signal state, its own process
// group, the root as working directory, output to the given files.
[[noreturn]] void exec_child(const std::string& exe, std::vector<std::string> argv,
                             std::vector<std::string> env, const std::string& dir,
                             const std::string& out_dir, const std::string& base) {
  ::setpgid(0, 0);
  // The signal mask and ignored signals survive execve, so both are reset here; otherwise a
  // program could start deaf to the SIGTERM that stop() sends. The loop's calls for SIGKILL and
  // SIGSTOP fail without effect.
  sigset_t all;
  sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
  // This pid is the one fork returns in the parent, so Scenario::start arrives at the same names,
  // such as "modemd.57.out" for pid 57.
  std::string stem = out_dir + "/" + base + "." + std::to_string(::getpid());
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open((stem + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  int err = ::open((stem + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  // _exit skips the exit handlers and stdio buffers copied from the test process. After the dup2
  // calls, close_range drops these three descriptors and whatever else the test had open, so a
  // child cannot keep a test's pipe or socket alive.
  if (in < 0 || out < 0 || err < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  ::close_range(3, ~0U, 0);
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  ::execve(exe.c_str(), args.data(), envp.data());
  // Descriptor 2 is the .err file by now, so this message is found through stderr_text(), together
  // with exit code 127.
  std::fprintf(stderr, "harness: cannot run %s: %s\n", exe.c_str(), std::strerror(errno));
  ::_exit(127);
}

// The process group of a process, from /proc/<pid>/stat; -1 when gone.
struct ProcStat {
  char state = '?';
  pid_t ppid = -1;
  pid_t pgrp = -1;
};

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  auto text = slurp("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  // The program name stands in parentheses and may itself hold spaces or ')', so the fields are
  // read after the last ')': "12 (a) b) S 1 12" gives state S, parent 1 and group 12.
  size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcStat st;
  if (std::sscanf(text->c_str() + close + 1, " %c %d %d", &st.state, &st.ppid, &st.pgrp) != 3)
    return std::nullopt;
  return st;
}

// Connecting a datagram socket sends nothing, so the probe leaves no message in the listener's
// queue. It fails while the path is missing, and also when a dead process left its socket file
// behind.
bool socket_accepts(const std::string& host_path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The array must hold the terminating null too, hence >= and not >.
  if (host_path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, host_path.c_str(), host_path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  return fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// Whether a socket of this network namespace is bound to the UDP port, from
// the kernel's table: "sl local_address:port(hex) ...".
bool udp_port_bound(uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    // "0100007F:1F90" gives 0x1F90, port 8080. The address before the colon is not compared, so a
    // bind to any local IPv4 address counts.
    size_t colon = local.find(':');
    if (colon != std::string::npos &&
        std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
      return true;
  }
  return false;
}

}  // namespace

std::string source_dir() { return SMSGW_SOURCE_DIR; }

// Counts without overlap, as each search resumes behind the last match: "aa" in "aaaa" is found at
// 0 and 2, giving 2. The needle must not be empty, or the position would never advance.
size_t count_of(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string_view::npos;
       pos = text.find(needle, pos + needle.size()))
    ++n;
  return n;
}

std::string build_dir() { return SMSGW_BUILD_DIR; }

// --- Process ---------------------------------------------------------------

Process::Process(std::string name, pid_t pid, std::string out_path, std::string err_path)
    : name_(std::move(name)), pid_(pid), out_path_(std::move(out_path)), err_path_(std::move(err_path)) {}

std::string Process::stdout_text() const { return slurp(out_path_).value_or(""); }
std::string Process::stderr_text() const { return slurp(err_path_).value_or(""); }

void Process::record_exit(int status) { status_ = status; }

bool Process::is_running() {
  // A recorded status is final. The pid was given back when the child was reaped and may belong to
  // another process by now, so it is not asked about again.
  if (status_) return false;
  int status = 0;
  pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == pid_) {
    record_exit(status);
    return false;
  }
  if (got < 0 && errno == ECHILD) {
    // Reaped elsewhere: nothing more can be learnt of it.
    record_exit(0);
    return false;
  }
  return true;
}

// The check guards against signalling a stranger: a child that is dead but not yet reaped still
// holds its pid, and once it is reaped is_running() says false.
bool Process::signal(int sig) { return is_running() && ::kill(pid_, sig) == 0; }

// The result is the raw wait status, which exit_code() decodes. Nothing means that the process
// still runs when the time is up; it is left running, and killing it is the caller's business.
std::optional<int> Process::wait_exit(Millis timeout) {
  auto deadline = Clock::now() + timeout;
  while (is_running()) {
    if (Clock::now() >= deadline) return std::nullopt;
    pause_briefly();
  }
  return status_;
}

// Death by a signal reads as in a shell: SIGKILL (9) gives 137. It gives -1 until an exit has been
// recorded by is_running() or a call that uses it, since this method does not look for itself.
int Process::exit_code() const {
  if (!status_) return -1;
  if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
  if (WIFSIGNALED(*status_)) return 128 + WTERMSIG(*status_);
  return -1;
}

// SIGTERM first, SIGKILL when the timeout passes. The result is the raw wait status and not
// exit_code(): a process that exits with 1 gives 256, one ended by SIGTERM gives 15.
int Process::stop(Millis timeout) {
  if (signal(SIGTERM)) {
    if (!wait_exit(timeout)) {
      ::kill(pid_, SIGKILL);
      wait_exit(kWait);
    }
  }
  return status_.value_or(0);
}

// --- Scenario: root and environment -----------------------------------------

Scenario::Scenario(ScenarioOptions options) : options_(options) {
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/smsgw-scenario-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  root_ = tmpl;
  ::chmod(root_.c_str(), 0755);
  // The destructor does not run when a constructor throws. So make_root cleans up after its own
  // script failure, and the environment is changed only once the root exists.
  make_root();
  set_environment();
}

Scenario::~Scenario() {
  // The processes go first, so that none of them still writes into the root while it is being
  // removed.
  stop_all();
  restore_environment();
  bool failed = ::testing::Test::HasFailure();
  if (options_.keep_root || std::getenv("SMSGW_KEEP_ROOT") || failed) {
    std::fprintf(stderr, "harness: scenario root kept at %s\n", root_.c_str());
    return;
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void Scenario::make_root() {
  std::string script = source_dir() + "/scripts/make_root.sh";
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::execl("/bin/bash", "bash", script.c_str(), root_.c_str(), build_dir().c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (!options_.keep_root && !std::getenv("SMSGW_KEEP_ROOT")) {
      std::error_code ec;
      fs::remove_all(root_, ec);
    }
    throw std::runtime_error("make_root.sh failed for " + root_ + " (its errors above)");
  }
  // Must exist before the first start(): exec_child opens the output files here and gives up with
  // 126 when it cannot.
  fs::create_directories(root_ + "/.harness");
}

void Scenario::set_environment() {
  for (const char* key : {"SMSGW_ROOT", "SMSGW_TIME_SCALE", "PATH"}) {
    const char* old = std::getenv(key);
    // An unset variable is saved as nothing, so that restore_environment unsets it again instead
    // of leaving it empty.
    saved_env_[key] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  std::string old_path = saved_env_["PATH"].value_or("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
  std::ostringstream scale;
  scale << options_.time_scale;
  ::setenv("SMSGW_ROOT", root_.c_str(), 1);
  ::setenv("SMSGW_TIME_SCALE", scale.str().c_str(), 1);
  ::setenv("PATH", (root_ + "/bin:" + root_ + "/sbin:" + old_path).c_str(), 1);
  // Comes after the setenv calls, because the test process itself resolves appliance paths through
  // root_path and must follow the new root as its children do.
  smsgw::reload_root_for_tests();
  smsgw::reload_time_scale_for_tests();
}

void Scenario::restore_environment() {
  for (const auto& [key, value] : saved_env_) {
    if (value)
      ::setenv(key.c_str(), value->c_str(), 1);
    else
      ::unsetenv(key.c_str());
  }
  smsgw::reload_root_for_tests();
  smsgw::reload_time_scale_for_tests();
}

std::string Scenario::path(std::string_view appliance_path) const {
  return smsgw::root_path(appliance_path);
}

// --- Files ---------------------------------------------------------------------

bool Scenario::write_file(std::string_view appliance_path, std::string_view contents,
                          mode_t mode) const {
  std::string host = path(appliance_path);
  if (!make_parent_dirs(host)) return false;
  {
    // The inner block closes the stream, which writes out its buffer, before chmod. The mode is
    // set explicitly because opening an existing file leaves its old mode in place.
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) return false;
  }
  return ::chmod(host.c_str(), mode) == 0;
}

std::optional<std::string> Scenario::read_file(std::string_view appliance_path) const {
  return slurp(path(appliance_path));
}

bool Scenario::exists(std::string_view appliance_path) const {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as present even when its target is
  // missing.
  return ::lstat(path(appliance_path).c_str(), &st) == 0;
}

bool Scenario::remove_file(std::string_view appliance_path) const {
  return ::unlink(path(appliance_path).c_str()) == 0;
}

bool Scenario::make_fifo(std::string_view appliance_path, mode_t mode) const {
  std::string host = path(appliance_path);
  if (!make_parent_dirs(host)) return false;
  if (::mkfifo(host.c_str(), mode) != 0) return false;
  // mkfifo's mode is reduced by the umask; chmod sets the one asked for.
  return ::chmod(host.c_str(), mode) == 0;
}

// --- Waiting ---------------------------------------------------------------------

bool Scenario::wait_until(const std::function<bool()>& predicate, Millis timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Reaping on each turn keeps dead orphans from lingering as zombies, which some conditions,
    // such as the one in stop_all, would wait on in vain.
    reap();
    if (predicate()) return true;
    // One last look, since the condition may have come true after the test above. The predicate
    // therefore runs twice even with a timeout of 0 and must bear being repeated.
    if (Clock::now() >= deadline) return predicate();
    pause_briefly();
  }
}

bool Scenario::wait_for_file(std::string_view appliance_path, Millis timeout) {
  return wait_until([&] { return exists(appliance_path); }, timeout);
}

bool Scenario::wait_for_no_file(std::string_view appliance_path, Millis timeout) {
  return wait_until([&] { return !exists(appliance_path); }, timeout);
}

bool Scenario::wait_for_text_in_file(std::string_view appliance_path, std::string_view text,
                                     Millis timeout) {
  return wait_until(
      [&] {
        auto contents = read_file(appliance_path);
        return contents && contents->find(text) != std::string::npos;
      },
      timeout);
}

bool Scenario::wait_for_unix_socket(std::string_view appliance_path, Millis timeout) {
  return wait_until([&] { return socket_accepts(path(appliance_path)); }, timeout);
}

bool Scenario::wait_for_udp_port(uint16_t port, Millis timeout) {
  return wait_until([&] { return udp_port_bound(port); }, timeout);
}

std::vector<pid_t> Scenario::pids_of(std::string_view name) const { return live_processes_named(name); }

std::vector<pid_t> live_processes_named(std::string_view name, const std::function<bool(pid_t)>& keep) {
  // The kernel cuts a process name to 15 characters, so the wanted name is cut alike:
  // "start_rsyslogd.sh" is compared as "start_rsyslogd.". Programs that share their first 15
  // characters cannot be told apart here.
  std::string comm(name.substr(0, 15));
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (dirent* entry = ::readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // atoi gives 0 for entries that are not processes, such as "self" or "net".
    if (pid <= 0) continue;
    // A process may end between readdir and these reads; a read that fails then just leaves it
    // out.
    auto text = slurp("/proc/" + std::to_string(pid) + "/comm");
    auto st = read_proc_stat(pid);
    if (text && st && st->state != 'Z' && *text == comm + "\n" && (!keep || keep(pid)))
      pids.push_back(pid);
  }
  ::closedir(proc);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// --- Processes ---------------------------------------------------------------------

std::string Scenario::find_program(const std::string& program) const {
  if (program.find('/') != std::string::npos) {
    // A name with a slash is never searched for in PATH. An absolute one is tried inside the root
    // first and then as a host path, which is how start_syslog can run a script from the source
    // tree.
    if (program.front() == '/' && is_executable_file(path(program))) return path(program);
    if (is_executable_file(program)) return program;
    return "";
  }
  std::string search = root_ + "/bin:" + root_ + "/sbin:";
  if (const char* p = std::getenv("PATH")) search += p;
  std::istringstream dirs(search);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && is_executable_file(dir + "/" + program)) return dir + "/" + program;
  }
  return "";
}

Process& Scenario::start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extra_env) {
  std::string exe = find_program(program);
  if (exe.empty()) throw std::runtime_error("harness: no program " + program + " in " + root_);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = child_environment(extra_env);
  std::string out_dir = root_ + "/.harness";
  std::string base = fs::path(program).filename().string();
  // Empties the stdio buffers, so that the child does not begin with a copy of unwritten output.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("harness: fork failed");
  if (pid == 0) exec_child(exe, argv, env, root_, out_dir, base);
  // Also set here, so the group exists before the parent signals it.
  ::setpgid(pid, pid);
  // The child creates these files, perhaps only after start() has returned; until then
  // stdout_text() and stderr_text() give an empty string.
  std::string stem = out_dir + "/" + base + "." + std::to_string(pid);
  // Held by pointer, so that the references handed out stay valid when the vector grows.
  processes_.push_back(
      std::unique_ptr<Process>(new Process(program, pid, stem + ".out", stem + ".err")));
  return *processes_.back();
}

int Scenario::run(const std::string& program, const std::vector<std::string>& args,
                  Process** process, Millis timeout, const std::vector<std::string>& extra_env) {
  Process& p = start(program, args, extra_env);
  // Handed out before the wait, so that the caller can read the program's output after a timeout
  // as well.
  if (process) *process = &p;
  if (!p.wait_exit(timeout)) {
    ::kill(p.pid(), SIGKILL);
    p.wait_exit(kWait);
    return -1;
  }
  return p.exit_code();
}

Process& Scenario::start_syslog(Millis timeout) {
  Process& logger =
      start(source_dir() + "/platform/rsyslog/start_rsyslogd.sh", {root_});
  // Also ends when the logger dies, so a failed start is reported at once and not after the whole
  // timeout.
  bool up = wait_until(
      [&] { return !logger.is_running() || socket_accepts(path("/dev/log")); }, timeout);
  if (!up || !logger.is_running())
    throw std::runtime_error("harness: rsyslogd did not come up: " + logger.stderr_text());
  return logger;
}

// Children of ours that left their parents (for example the drivers of a
// server that was killed) end up ours, as the test is the first process of
// its namespace. Zombies among them that belong to the process group of a
// program we started are reaped here; other children of the test process
// (popen, ...) are left to their owners.
void Scenario::reap() {
  std::set<pid_t> groups;
  for (auto& p : processes_) {
    // Called for its effect: it reaps one of our own programs if it has ended and records its
    // status.
    p->is_running();
    groups.insert(p->pid());
  }
  // Orphans pass to the first process of the namespace; when the test has another pid, they are
  // not its children and it cannot wait for them.
  if (::getpid() != 1) return;
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (dirent* entry = ::readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 1) continue;
    auto st = read_proc_stat(pid);
    // Group leaders are left out, because they are the programs we started: reaping one here would
    // take its status away from Process::is_running, which would then record 0.
    if (st && st->state == 'Z' && st->ppid == 1 && groups.count(st->pgrp) && !groups.count(pid))
      ::waitpid(pid, nullptr, WNOHANG);
  }
  ::closedir(proc);
}

void Scenario::stop_all() {
  // Every program gets its SIGTERM before the first wait, so they shut down side by side and not
  // one after another.
  for (auto& p : processes_) p->signal(SIGTERM);
  for (auto& p : processes_) {
    if (!p->wait_exit(Millis(5000))) {
      ::kill(p->pid(), SIGKILL);
      p->wait_exit(kWait);
    }
  }
  // Whatever the programs started and left behind.
  for (auto& p : processes_) ::kill(-p->pid(), SIGKILL);
  // Signal 0 only asks whether the group still has members. Zombies count as members, so it is the
  // reap() inside wait_until that lets a group run empty.
  wait_until(
      [&] {
        for (auto& p : processes_)
          if (::kill(-p->pid(), 0) == 0) return false;
        return true;
      },
      Millis(5000));
}

// --- UDP ---------------------------------------------------------------------------

bool Scenario::udp_send(uint16_t port, std::string_view bytes) const {
  UniqueFd fd = smsgw::udp_socket();
  return fd && smsgw::udp_send_to(fd.get(), port, bytes);
}

UniqueFd Scenario::udp_listen(uint16_t port) const { return smsgw::udp_bind(port); }

UniqueFd tcp_listen(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  // Allows binding a port again while old connections on it are still in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 8) != 0)
    return UniqueFd();
  return fd;
}

std::optional<std::string> Scenario::udp_request(uint16_t port, std::string_view bytes,
                                                 Millis timeout, size_t max_bytes) const {
  return udp_request(port, std::vector<std::string>{std::string(bytes)}, timeout, max_bytes);
}

std::optional<std::string> Scenario::udp_request(uint16_t port,
                                                 const std::vector<std::string>& datagrams,
                                                 Millis timeout, size_t max_bytes) const {
  // One socket sends all the datagrams and takes the answer, so a reply to the sender's port
  // arrives here. Only the first reply is returned.
  UniqueFd fd = smsgw::udp_socket();
  if (!fd) return std::nullopt;
  for (const std::string& d : datagrams)
    if (!smsgw::udp_send_to(fd.get(), port, d)) return std::nullopt;
  return receive_text(fd.get(), timeout, max_bytes);
}

// --- Unix datagrams ------------------------------------------------------------------

UniqueFd Scenario::unix_listen(std::string_view appliance_path) const {
  make_parent_dirs(path(appliance_path));
  return smsgw::unix_dgram_bind(appliance_path);
}

bool Scenario::unix_send(std::string_view appliance_path, std::string_view bytes) const {
  UniqueFd fd = smsgw::unix_dgram_socket();
  return fd && smsgw::unix_send_to(fd.get(), appliance_path, bytes);
}

bool Scenario::unix_send_from(int fd, std::string_view appliance_path, std::string_view bytes) const {
  return smsgw::unix_send_to(fd, appliance_path, bytes);
}

std::optional<smsgw::Datagram> Scenario::receive(int fd, Millis timeout, size_t max_bytes) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    // Readiness is no promise: the kernel may still drop a datagram, for instance for a bad
    // checksum. The descriptor is made non-blocking, and stays so, to keep the read from
    // outlasting the deadline.
    if (ready > 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      if (auto d = smsgw::receive_datagram(fd, max_bytes)) return d;
    }
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
  }
}

std::optional<std::string> Scenario::receive_text(int fd, Millis timeout, size_t max_bytes) {
  auto d = receive(fd, timeout, max_bytes);
  if (!d) return std::nullopt;
  return std::move(d->bytes);
}

// --- Named pipes -----------------------------------------------------------------------

UniqueFd Scenario::open_fifo_reader(std::string_view appliance_path) const {
  // With O_NONBLOCK a reader opens at once even when no writer exists.
  return UniqueFd(::open(path(appliance_path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

UniqueFd Scenario::open_fifo_writer(std::string_view appliance_path) const {
  // With O_NONBLOCK a writer's open fails when nobody has the pipe open for reading, so the result
  // is empty until there is a reader.
  return UniqueFd(::open(path(appliance_path).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
}

std::optional<std::string> Scenario::read_line(int fd, Millis timeout) {
  // Bytes behind the first newline wait here for the next call: after "free:0\nfree:1\n" arrives
  // in one read, the second line is returned without touching the descriptor. Reading the same
  // descriptor by other means would miss such bytes.
  std::string& buffer = line_buffers_[fd];
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Looked at before the deadline, so a line already buffered is returned even with a timeout of
    // 0.
    size_t end = buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, std::min(remaining_ms(deadline), 50));
    if (ready <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      buffer.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // No writer holds the pipe open at the moment: wait for the next one.
      pause_briefly();
    }
  }
}

}  // namespace smsgw::test
