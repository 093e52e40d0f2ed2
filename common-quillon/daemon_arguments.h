// The command line of a daemon that takes no arguments: "--help" (or "-h")
// prints its usage on standard output and ends it with status 0; any other
// argument prints the usage on standard error and ends it with status 2.
//
//   int main(int argc, char** argv) {
//     if (auto status = smsgw::refuse_arguments(argc, argv, kUsage)) return *status;
//     ...
#pragma once

#include <optional>

namespace smsgw {

// Nothing when there are no arguments (the daemon starts); else the exit
// status to end with, the usage printed as above. Only the first argument
// is looked at.
std::optional<int> refuse_arguments(int argc, char** argv, const char* usage);

}  // namespace smsgw
