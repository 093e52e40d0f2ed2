// Session ids from getrandom(2).
#include "web/session_id.h"

#include <sys/random.h>

#include <cerrno>
#include <climits>

namespace web {

std::optional<int> randomnumber_id() {
  constexpr uint32_t span = static_cast<uint32_t>(INT32_MAX - kMinSessionId) + 1;
  // Rejection keeps the draw uniform over the span.
  constexpr uint32_t limit = UINT32_MAX - (UINT32_MAX % span + 1) % span;
  for (int tries = 0; tries < 64; ++tries) {
    uint32_t value = 0;
    ssize_t n = ::getrandom(&value, sizeof value, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof value)) return std::nullopt;
    if (value > limit) continue;
    return static_cast<int>(kMinSessionId + value % span);
  }
  return std::nullopt;
}

}  // namespace web
