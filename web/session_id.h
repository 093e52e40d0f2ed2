// Session ids: integers from 2985 up to the largest signed 32-bit value,
// drawn from the system's random source so that none can be guessed and
// two logins in the same second get different ids.
#pragma once

#include <cstdint>
#include <optional>

namespace web {

inline constexpr int32_t kMinSessionId = 2985;

// A fresh id in [2985, 2147483647]; nothing when the random source fails
// (the login must then be refused rather than given a guessable id).
std::optional<int> randomnumber_id();

}  // namespace web
