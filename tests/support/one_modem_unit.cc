// Booting the one-modem unit.
#include "tests/support/one_modem_unit.h"

#include <gtest/gtest.h>

#include <string>

namespace smsgw::test {

// Brings the parts up in dependency order and waits for each before the next, because the last
// wait reads the dispatcher's trace: tracing must already be on when msgcore's driver reports "<
// free:0". Each failure returns at once, leaving what was started to the Scenario.
bool boot_one_modem_unit(Scenario& s, modemsim::Client& sim) {
  bool written = s.write_file("/var/run/model-no", "MX-4GSM\n");
  // The write stands left of && so that every file is attempted even after one failed.
  for (int i = 0; i < 8; ++i)
    written = s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                           i == 0 ? "status=enable\n" : "status=disable\n") && written;
  if (!written) {
    ADD_FAILURE() << "the unit's model and init strings could not be written";
    return false;
  }
  s.start_syslog();
  s.start("modemsim", {"/dev/ttyMU1a"});
  if (!sim.wait_ready()) {
    ADD_FAILURE() << "the modem simulator did not come up";
    return false;
  }
  s.start("jobdispatcher", {"--trace", "/var/run/dispatch.trace"});
  if (!s.wait_for_file("/var/run/LD_FIFO")) {
    ADD_FAILURE() << "the job dispatcher made no LD FIFO";
    return false;
  }
  s.start("msgcore");
  if (!s.wait_for_text_in_file("/var/run/dispatch.trace", "< free:0")) {
    ADD_FAILURE() << "the driver msgcore started never reported its modem free";
    return false;
  }
  return true;
}

}  // namespace smsgw::test
