// The API service's side of /var/config/api_stat.st: it gives each accepted
// message the next id and creates its 72-byte record (status 608 until its
// request to msgcore is about to go, then 3, "Request Received"); msgcore
// updates the records afterwards; the status query reads them.
//
// The 4-byte header is the service's own: the id the next message will get.
// Ids are consecutive from the id of the first record, so the next id is
// always the first id plus the number of whole records (the header is kept
// in step for readers that look at it). A file that is missing is created
// with the first id 1.
//
// While a record still holds the status 3, its reserved word (offset 48)
// holds the request's priority, so that api_stats_cleanup can mark the
// records of cancelled queued jobs; msgcore's first update clears it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common-quillon/link/api_status_file.h"

namespace apiservice {

inline constexpr int kStatusReceived = 3;
inline constexpr int kStatusCanceled = 9;
inline constexpr size_t kPriorityOffset = 48;
// The status of a record whose message has not been handed to msgcore: the
// record is made with it and gets the status 3 just before the request to
// msgcore goes, so that a service killed in between leaves a record saying
// the message was refused, never one at 3 that neither a client nor msgcore
// has.
inline constexpr int kStatusNotHanded = 608;

// The record of a newly accepted message, with its priority in the reserved
// word.
std::string build_received_record(uint32_t id, int priority, time_t now,
                                  int status = kStatusReceived);

// The id the next record appended to a file of this size and first id gets.
uint32_t next_id_for(uint64_t file_size, std::optional<uint32_t> first_id);

// Appends the record of the next message (status kStatusNotHanded) and
// returns its id; nothing when the file cannot be written.
std::optional<uint32_t> create_status_record(int priority);

// The record of a message about to be handed to msgcore: status 3, the
// priority in the reserved word.
bool mark_received(uint32_t id, int priority);

// Rewrites the status of an existing record (the service's own refusals
// after it gave the id: the job could not be handed to msgcore).
bool set_status(uint32_t id, int status);

// The status of a message; nothing when there is no record for the id.
std::optional<smsgw::link::ApiStatusRecord> read_status(uint32_t id);

}  // namespace apiservice
