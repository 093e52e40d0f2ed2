// Reads a record file whose path came from a peer's request: only a
// regular file named by the path itself (a symbolic link is refused, not
// followed), opened without blocking (a FIFO or a device cannot stall the
// daemon), and never more than a bound (a device that never ends cannot
// fill the memory).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common-quillon/result.h"

namespace outboxd {

// Larger than any record msgcore writes: a send to every number of a full
// address book with the longest text.
inline constexpr size_t kMaxRecordFile = 1 << 20;

// The file's bytes, or why it was refused ("not a regular file", "larger
// than ... bytes", or the failed call). Refusing changes nothing on disk.
smsgw::Result<std::string> read_record_file(std::string_view appliance_path,
                                            size_t max_bytes = kMaxRecordFile);

}  // namespace outboxd
