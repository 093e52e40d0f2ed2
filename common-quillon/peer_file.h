// Reads a file whose path came from a peer's request or datagram (a record
// file, a job file): only a regular file named by the path itself (a
// symbolic link is refused, not followed), opened without blocking (a FIFO
// or a device cannot stall the reader), and never more than a bound (a
// device that never ends cannot fill the memory).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common-quillon/result.h"

namespace smsgw {

// Larger than any file the programs hand each other: a send to every
// number of a full address book with the longest text.
inline constexpr size_t kMaxPeerFile = 1 << 20;

// The file's bytes, or why it was refused ("a symbolic link, not
// followed", "not a regular file", "larger than ... bytes", or the failed
// call with its errno as the error code). Refusing changes nothing on disk.
Result<std::string> read_peer_file(std::string_view appliance_path,
                                   size_t max_bytes = kMaxPeerFile);

}  // namespace smsgw
