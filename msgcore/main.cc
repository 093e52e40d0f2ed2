// msgcore: the central daemon of the SMS gateway (see README.md).
#include <cstring>
#include <iostream>

#include "msgcore/send_path.h"
#include "msgcore/server_state.h"
#include "msgcore/startup.h"
#include "msgcore/triggers.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    (help ? std::cout : std::cerr)
        << "usage: msgcore\n"
           "The central daemon of the SMS gateway: address book and groups, front-end\n"
           "requests on UDP 127.0.0.1:20205, modem drivers, send jobs.\n"
           "Paths are below $SMSGW_ROOT when it is set.\n";
    return help ? 0 : 2;
  }
  static msgcore::ServerState state;
  (void)msgcore::install_triggers(state, msgcore::install_send_path(state));
  return msgcore::run_msgcore(state);
}
