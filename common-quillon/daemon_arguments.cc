// The command line of a daemon that takes no arguments.
#include "common-quillon/daemon_arguments.h"

#include <cstdio>
#include <cstring>

namespace smsgw {

std::optional<int> refuse_arguments(int argc, char** argv, const char* usage) {
  if (argc <= 1) return std::nullopt;
  const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
  std::fputs(usage, help ? stdout : stderr);
  return help ? 0 : 2;
}

}  // namespace smsgw
