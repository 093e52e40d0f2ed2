// Which character set the modem is in and why, and the one rule by which
// that changes. The modem starts in its own set (from its init strings); a
// job or a direct message in another encoding switches it; it goes back to
// its own set when the job ends, when the dispatcher stops handing out the
// direct message's encoding, or after a reset.
#pragma once

namespace modemd {

enum class CharsetState {
  kOwn,            // the modem's own set
  kJob,            // switched for the job being sent
  kDirect,         // switched for a direct message
  kDirectPending,  // switched for a direct message whose rest waits for the SIM
};

enum class CharsetEvent {
  kSwitchedForJob,          // a job's number needed another set
  kSwitchedForDirect,       // a direct message needed another set
  kSwitchedForPendingOfJob, // the waiting rest of a job, the job still open
  kDirectParked,            // a direct message's rest waits for the SIM
  kParkedDirectSent,        // that rest went out
  kSwitchedForLoopBack,     // the loop-back message goes in 7-bit text
  kBackToOwn,               // the modem is in its own set again
};

// The state after event: a switch only claims a modem in its own set (a
// job's also takes over from a direct message), the parking pair only
// applies to a direct message's switch, kSwitchedForLoopBack and kBackToOwn
// always apply.
CharsetState next_charset_state(CharsetState state, CharsetEvent event);

}  // namespace modemd
