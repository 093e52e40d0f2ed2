// Starting the appliance's programs and scripts without a shell: every
// program gets its arguments passed separately (fork and execvp), so no
// value of a request can act as shell syntax. A program named by an
// absolute appliance path ("/sbin/save") is run from below the root; a bare
// name ("killall") is looked up on PATH. Output is discarded.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace smsgw {

using Argv = std::vector<std::string>;

// Runs the program and waits for it to end. Its exit status (0..255), or -1
// when it could not be started or a signal ended it.
int run_program(const Argv& argv);

// Starts the program in the background and returns at once; it is not a
// child of this process (a short-lived intermediate child is reaped here),
// so no zombie is left behind.
bool start_program(const Argv& argv);

// Process ids of the running processes whose name (/proc/<pid>/comm) is
// name, this process excluded.
std::vector<pid_t> find_processes(const std::string& name);

// Sends sig to every process of that name; the number signalled.
int signal_processes(const std::string& name, int sig);

}  // namespace smsgw
