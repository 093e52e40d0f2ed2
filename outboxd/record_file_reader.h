// Reads a record file whose path came from a peer's request, as every file
// named by a peer is read (common-quillon/peer_file.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common-quillon/peer_file.h"

namespace outboxd {

// Larger than any record msgcore writes: a send to every number of a full
// address book with the longest text.
inline constexpr size_t kMaxRecordFile = smsgw::kMaxPeerFile;

// The file's bytes, or why it was refused ("not a regular file", "larger
// than ... bytes", or the failed call). Refusing changes nothing on disk.
smsgw::Result<std::string> read_record_file(std::string_view appliance_path,
                                            size_t max_bytes = kMaxRecordFile);

}  // namespace outboxd
