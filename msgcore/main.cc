// msgcore: the central daemon of the SMS gateway (see README.md).
#include "common-quillon/daemon_arguments.h"
#include "msgcore/send_path.h"
#include "msgcore/server_state.h"
#include "msgcore/startup.h"
#include "msgcore/triggers.h"

namespace {

// Refuses unwanted command-line arguments, then sets up one process-wide ServerState and runs the
// daemon on it. The send path is installed first because its result is passed to the triggers, and
// both are in place before run_msgcore starts.
constexpr const char* kUsage =
    "usage: msgcore\n"
    "The central daemon of the SMS gateway: address book and groups, front-end\n"
    "requests on UDP 127.0.0.1:20205, modem drivers, send jobs.\n"
    "Paths are below $SMSGW_ROOT when it is set.\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = smsgw::refuse_arguments(argc, argv, kUsage)) return *status;
  static msgcore::ServerState state;
  (void)msgcore::install_triggers(state, msgcore::install_send_path(state));
  return msgcore::run_msgcore(state);
}
