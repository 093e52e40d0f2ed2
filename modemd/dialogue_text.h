// Two small helpers of the AT dialogue's code: looking for a text in an
// answer, and the live log of what went to and came from the modem.
#pragma once

#include <string>
#include <string_view>

#include "common-quillon/activity_log.h"

namespace modemd {

inline bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// One "livelog" line; direction is "SEND" or "RECV".
inline void live(std::string_view text, const char* direction) {
  live_log(std::string(text).c_str(), direction);
}

}  // namespace modemd
