// Starting and ending a modemsim process on a root of its own.
#include "platform/modemsim/simulator_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common-quillon/root_path.h"

namespace smsgw::modemsim {

// Runs a program as a child process on a temporary root directory and clears both away. The
// constructor sets SMSGW_ROOT before it forks, so parent and child work below the same root. A
// pid_ of -1 means there is no child to end, which lets the destructor call stop() again after a
// test has done so.
SimulatorProcess::SimulatorProcess(const std::string& program, std::vector<std::string> args,
                                   bool quiet) {
  std::string pattern = (std::filesystem::temp_directory_path() / "modemsim-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return;
  root_ = pattern;
  ::setenv("SMSGW_ROOT", root_.c_str(), 1);
  // The parent must take up the new SMSGW_ROOT too, or its own paths would still lie below the
  // earlier root.
  smsgw::reload_root_for_tests();
  pid_ = ::fork();
  if (pid_ == 0) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (quiet) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
}

SimulatorProcess::~SimulatorProcess() {
  // The child has to be gone before its root is removed, as it may still be using files there.
  stop();
  if (!root_.empty()) std::filesystem::remove_all(root_);
}

int SimulatorProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace smsgw::modemsim
