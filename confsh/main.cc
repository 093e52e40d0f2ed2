// confsh: the configuration command interpreter of the appliance. Reads the
// grammar once, then answers configuration commands on UDP 127.0.0.1:32000
// for ever. See README.md for the files of this folder.
#include <csignal>
#include <cstdio>

#include "common-quillon/daemon_arguments.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "confsh/server.h"

namespace {

const char* kUsage =
    "usage: confsh\n"
    "Serves configuration commands on UDP 127.0.0.1:32000 with the grammar of\n"
    "/etc/cmsemantics.conf (below $SMSGW_ROOT). Takes no arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = smsgw::refuse_arguments(argc, argv, kUsage)) return *status;
  std::signal(SIGPIPE, SIG_IGN);
  confsh::Grammar grammar = confsh::load_grammar("/etc/cmsemantics.conf");
  if (grammar.empty()) smsgw::diagnostic("confsh: no usable grammar; every request gets ERROR\n");
  confsh::Context ctx = confsh::make_context();
  smsgw::UniqueFd fd = smsgw::udp_bind(confsh::kConfshPort);
  if (!fd) {
    std::perror("confsh: cannot bind 127.0.0.1:32000");
    return 1;
  }
  return confsh::run_server(ctx, grammar, fd.get());
}
