// Status updates of API messages in /var/config/api_stat.st, as far as the
// send path sets them (2 expansion started, 4 job file unusable, 606 name
// or group missing, 608 queue full). The file and its records belong to
// the API service; msgcore only rewrites the record of a message. The
// record's bytes are in common-quillon/link/api_status_file.h.
#pragma once

#include <cstdint>

#include "common-quillon/link/api_status_file.h"

namespace msgcore {

namespace api_status = smsgw::link::api_status;
using smsgw::link::kApiStatusHeaderSize;
using smsgw::link::kApiStatusPath;
using smsgw::link::kApiStatusRecordSize;

// Rewrites the record of message id with status and the local time now,
// every other field 0. Nothing happens (false) when the file is missing,
// has no first record, id lies below the first record's id, or the message
// has no record in the file yet (the service creates them).
bool set_api_status(uint32_t id, int status);

}  // namespace msgcore
