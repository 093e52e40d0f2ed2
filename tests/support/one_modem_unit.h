// The one-modem unit that scenarios send and receive through: the model
// file, modem 0 enabled (1 to 7 disabled), the system logger, the modem
// simulator on /dev/ttyMU1a, the job dispatcher tracing its FIFO to
// /var/run/dispatch.trace, and msgcore with the driver it starts. The stores
// are not started: a test that reads what reaches them listens on their
// sockets before the boot.
#pragma once

#include "platform/modemsim/modemsim_client.h"
#include "tests/support/harness.h"

namespace smsgw::test {

// Boots that unit in the scenario. True once the dispatcher has heard that
// the driver's modem is free; a step that does not come up is reported as a
// test failure and gives false.
bool boot_one_modem_unit(Scenario& s, modemsim::Client& sim);

}  // namespace smsgw::test
