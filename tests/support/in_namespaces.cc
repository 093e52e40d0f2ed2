// The re-run of a program through in_namespaces.sh.
#include "tests/support/in_namespaces.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common-quillon/debug_log.h"

namespace smsgw::test {
namespace {

// Set for the second run, so that it knows it is inside.
constexpr const char* kInsideMarker = "SMSGW_IN_FRESH_NAMESPACES";

}  // namespace

bool run_in_fresh_namespaces(int argc, char** argv) {
  if (::getenv(kInsideMarker)) return true;
  std::error_code error;
  std::string self = std::filesystem::canonical("/proc/self/exe", error).string();
  if (error) {
    smsgw::diagnostic("cannot name this program: %s\n", error.message().c_str());
    return false;
  }
  std::string wrapper = SMSGW_NAMESPACES_WRAPPER;
  std::vector<char*> args{wrapper.data(), self.data()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::setenv(kInsideMarker, "1", 1);
  ::execv(wrapper.c_str(), args.data());
  smsgw::diagnostic("%s: %s\n", wrapper.c_str(), std::strerror(errno));
  ::unsetenv(kInsideMarker);
  return false;
}

}  // namespace smsgw::test
