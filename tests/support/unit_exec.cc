// unit_exec: the namespaces of one unit of a multi-unit test.
//
//   unit_exec --hold        makes a fresh network, IPC, mount and PID
//                           namespace (loopback up, /proc of its own) and
//                           holds it until SIGTERM; prints "ready <pid>" once
//                           the namespaces can be joined, <pid> being its own.
//   unit_exec PID -- PROGRAM ARGS...
//                           runs PROGRAM in the namespaces held by PID (its
//                           network, IPC and mount namespaces, and a child in
//                           its PID namespace), forwarding SIGTERM, SIGINT,
//                           SIGHUP, SIGUSR1 and SIGUSR2 to it, and exits as
//                           it did.
//
// The holder's first child is PID 1 of the unit: it reaps the unit's
// orphans, and when it ends every process of the unit ends with it.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_stop = 0;

void forward(int sig) {
  if (g_child > 0) ::kill(g_child, sig);
  if (sig == SIGTERM || sig == SIGINT) g_stop = 1;
}

void forward_signals() {
  struct sigaction sa {};
  sa.sa_handler = forward;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) ::sigaction(sig, &sa, nullptr);
}

// Waits for the child and ends as it ended.
[[noreturn]] void exit_as_child(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

bool loopback_up() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  ::close(fd);
  return ok;
}

// PID 1 of the unit: reaps until told to stop.
[[noreturn]] void unit_init(int ready_fd) {
  bool ok = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0 &&
            loopback_up();
  char answer = ok ? '1' : '0';
  (void)::write(ready_fd, &answer, 1);
  ::close(ready_fd);
  if (!ok) ::_exit(1);
  struct sigaction sa {};
  sa.sa_handler = [](int) { g_stop = 1; };
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = [](int) {};  // so that pause() returns for each orphan to reap
  ::sigaction(SIGCHLD, &sa, nullptr);
  while (!g_stop) {
    if (::wait(nullptr) < 0 && errno == ECHILD) ::pause();
  }
  ::_exit(0);
}

int hold() {
  if (::unshare(CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWNS | CLONE_NEWPID) != 0) {
    std::fprintf(stderr, "unit_exec: unshare: %s\n", std::strerror(errno));
    return 1;
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 1;
  forward_signals();
  pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(pipe_fds[0]);
    unit_init(pipe_fds[1]);
  }
  g_child = child;
  ::close(pipe_fds[1]);
  char answer = '0';
  while (::read(pipe_fds[0], &answer, 1) < 0 && errno == EINTR) {
  }
  if (answer != '1') {
    std::fprintf(stderr, "unit_exec: the unit's namespaces could not be set up\n");
    return 1;
  }
  std::printf("ready %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  exit_as_child(child);
}

bool join(const std::string& pid, const char* ns, int type) {
  std::string path = "/proc/" + pid + "/ns/" + ns;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::setns(fd, type) != 0) {
    std::fprintf(stderr, "unit_exec: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  ::close(fd);
  return true;
}

int run_in(const std::string& pid, char** argv) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  if (!join(pid, "net", CLONE_NEWNET) || !join(pid, "ipc", CLONE_NEWIPC) ||
      !join(pid, "pid_for_children", CLONE_NEWPID) || !join(pid, "mnt", CLONE_NEWNS))
    return 1;
  if (cwd[0]) (void)::chdir(cwd);
  forward_signals();
  pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::execvp(argv[0], argv);
    std::fprintf(stderr, "unit_exec: %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(127);
  }
  g_child = child;
  exit_as_child(child);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) return hold();
  if (argc >= 4 && std::strcmp(argv[2], "--") == 0) return run_in(argv[1], argv + 3);
  std::fputs("usage: unit_exec --hold | unit_exec PID -- PROGRAM [ARGS...]\n",
             argc == 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
  return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}
