// modemsim_ctl: sends one request line to a running modem simulator's
// control socket and prints the answer.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/modemsim/modemsim_client.h"
#include "common-quillon/debug_log.h"

// Joins the arguments into one request line, has the client send it to the control socket, and
// prints the first line of the answer, then its further lines. Exits with 0 when the answer is ok,
// 1 when it is not ok or does not come, and 2 on wrong usage.
int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(
        "usage: modemsim_ctl [--control PATH] REQUEST...\n"
        "Sends REQUEST (its words joined by blanks, e.g. \"sent 0\" or\n"
        "\"deliver 0 direct 7bit +4917012345 -- Hello\") to the simulator's control\n"
        "socket (default /var/run/modemsim.ctl below $SMSGW_ROOT) and prints the\n"
        "answer.\n",
        argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  int first = 1;
  std::string control = "/var/run/modemsim.ctl";
  if (std::strcmp(argv[1], "--control") == 0) {
    // The option counts only as the first argument; four is the program name, the option, its path
    // and at least one request word.
    if (argc < 4) {
      std::fputs("modemsim_ctl: --control needs a path and a request\n", stderr);
      return 2;
    }
    control = argv[2];
    first = 3;
  }
  std::string line;
  for (int i = first; i < argc; ++i) line += (i > first ? " " : "") + std::string(argv[i]);
  smsgw::modemsim::Client client(control);
  auto reply = client.request(line);
  if (!reply) {
    smsgw::diagnostic("modemsim_ctl: no answer on %s\n", control.c_str());
    return 1;
  }
  std::printf("%s\n", reply->first_line.c_str());
  for (const std::string& report : reply->lines) std::printf("%s\n", report.c_str());
  return reply->ok ? 0 : 1;
}
