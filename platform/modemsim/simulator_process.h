// A modemsim process on a fresh root of its own, for the simulator's own
// tests and benchmarks (the scenarios start it through their harness):
// SMSGW_ROOT points at the root while the object lives, the process is
// ended with SIGTERM and the root removed afterwards.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace smsgw::modemsim {

class SimulatorProcess {
 public:
  // Starts `program` with `args`; quiet sends its standard error to
  // /dev/null (a benchmark's output stays its own).
  SimulatorProcess(const std::string& program, std::vector<std::string> args, bool quiet = false);
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Ends it with SIGTERM: its exit status, or -1 (not running, or killed).
  int stop();
  pid_t pid() const { return pid_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  pid_t pid_ = -1;
};

}  // namespace smsgw::modemsim
