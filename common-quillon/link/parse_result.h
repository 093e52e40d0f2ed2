// The result of decoding bytes that came from another process or a file:
// either the value or a short text saying what was wrong with the input.
// Decoders of the link never throw and never read past what they were given.
#pragma once

#include "common-quillon/result.h"

namespace smsgw::link {

template <class T>
using Parsed = smsgw::Result<T>;

}  // namespace smsgw::link
