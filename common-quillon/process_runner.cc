// fork/execvp without a shell, and a /proc scan for processes by name.
#include "common-quillon/process_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "common-quillon/root_path.h"

namespace smsgw {

namespace {

// In the child: output to /dev/null, default signal dispositions, exec.
[[noreturn]] void exec_child(const Argv& argv) {
  int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    // If this process had a standard descriptor closed, open() may have returned 0, 1 or 2 itself;
    // closing that one would undo the redirection.
    if (devnull > STDERR_FILENO) ::close(devnull);
  }
  // The signal mask and ignored signals survive exec, so without this the program would start with
  // whatever this process had blocked or ignored.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGCHLD, SIG_DFL);
  std::string program = argv[0].front() == '/' ? root_path(argv[0]) : argv[0];
  std::vector<char*> args;
  args.push_back(program.data());
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  ::execvp(program.c_str(), args.data());
  ::_exit(127);
}

int wait_for(pid_t pid) {
  int status = 0;
  // A signal handler may interrupt the wait; giving up then would leave the child unreaped and its
  // status unknown.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_program(const Argv& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) exec_child(argv);
  return wait_for(pid);
}

bool start_program(const Argv& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::setsid();
    // The middle child exits as soon as it has forked, so the wait below is short and the program
    // is left to be adopted. The result reports only whether this second fork worked: a failed
    // exec ends the grandchild with 127, which nobody here sees.
    pid_t grandchild = ::fork();
    if (grandchild == 0) exec_child(argv);
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  return wait_for(pid) == 0;
}

std::vector<pid_t> find_processes(const std::string& name) {
  std::vector<pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  pid_t self = ::getpid();
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Entries such as "self" give 0, and a name with anything after its digits leaves end short of
    // the terminator; both are skipped.
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
    std::string line;
    // The kernel keeps at most 15 characters in comm, so a longer name never matches. A process
    // that ended since readdir simply gives no line.
    if (std::getline(comm, line) && line == name) out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(dir);
  return out;
}

int signal_processes(const std::string& name, int sig) {
  int n = 0;
  for (pid_t pid : find_processes(name))
    if (::kill(pid, sig) == 0) ++n;
  return n;
}

}  // namespace smsgw
