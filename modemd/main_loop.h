// The driver process around the dialogue: start-up, the select() loop over
// the serial port and the command port, the signals and the timer.
#pragma once

#include <string>

namespace modemd {

// Runs the driver of the modem at the appliance device path; returns the
// exit status of a failed start (the loop itself ends only through
// sig_term).
int run_driver(const std::string& device);

}  // namespace modemd
