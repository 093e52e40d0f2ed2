// modemd: the driver of one GSM modem. Started by msgcore as
// "/bin/modemd <device>", one process per enabled modem.
#include <cstdio>
#include <cstring>
#include <string>

#include "modemd/main_loop.h"
#include "common-quillon/debug_log.h"

namespace {

// Checks the command line and hands the device path to run_driver, whose result becomes the exit
// status.
void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: modemd <device>\n"
               "  Drives the GSM modem on the serial device (an appliance path such as\n"
               "  /dev/ttyMU1c or /dev/ttyS0): sends the jobs handed to its command port,\n"
               "  hands received messages to msgcore, keeps the modem's statistics.\n"
               "  --help   this text\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for among all arguments before the device is checked, so it also works without
  // a device.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(stdout);
      return 0;
    }
  }
  // argc is tested first because argv[argc - 1] would otherwise be the program's own path, and
  // "/bin/modemd" would pass as a device.
  if (argc < 2 || argv[argc - 1][0] != '/') {
    smsgw::diagnostic("modemd: the serial device path (e.g. /dev/ttyMU1a) is missing\n");
    usage(stderr);
    return 1;
  }
  return modemd::run_driver(argv[argc - 1]);
}
