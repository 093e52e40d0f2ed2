// The pause before records that did not reach the customer's server are
// asked for again: 2 seconds after the first pass that left records
// unconfirmed, doubling with each further one up to 64 seconds, back to
// the start after a pass that confirmed everything. Nominal durations, to
// be scaled by the time scale like every wait.
#pragma once

#include "common-quillon/time_scale.h"

namespace forwarder {

inline constexpr smsgw::seconds kFirstRetryPause{2};
inline constexpr smsgw::seconds kLongestRetryPause{64};

class RetryPause {
 public:
  // The pause after one more pass that left records unconfirmed.
  smsgw::seconds after_failure() {
    smsgw::seconds pause = next_;
    next_ = std::min(next_ * 2, kLongestRetryPause);
    return pause;
  }
  void reset() { next_ = kFirstRetryPause; }

 private:
  smsgw::seconds next_ = kFirstRetryPause;
};

}  // namespace forwarder
