// The transitions of the modem's character-set state.
#include "modemd/charset_state.h"

namespace modemd {

// Computes the next state from the current one and an event, storing nothing, so the caller must
// keep the result; an event that does not apply returns the state unchanged.
CharsetState next_charset_state(CharsetState state, CharsetEvent event) {
  using S = CharsetState;
  switch (event) {
    case CharsetEvent::kSwitchedForJob:
      // A job takes over from kDirect but not from kDirectPending, which stays until the parked
      // rest is sent or an unconditional event arrives.
      return state == S::kOwn || state == S::kDirect ? S::kJob : state;
    case CharsetEvent::kSwitchedForDirect:
      return state == S::kOwn ? S::kDirect : state;
    case CharsetEvent::kSwitchedForPendingOfJob:
      return state == S::kOwn ? S::kJob : state;
    case CharsetEvent::kDirectParked:
      return state == S::kDirect ? S::kDirectPending : state;
    case CharsetEvent::kParkedDirectSent:
      return state == S::kDirectPending ? S::kDirect : state;
    case CharsetEvent::kSwitchedForLoopBack:
      return S::kJob;
    case CharsetEvent::kBackToOwn:
      return S::kOwn;
  }
  return state;
}

}  // namespace modemd
