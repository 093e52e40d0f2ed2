// Status updates of API messages in /var/config/api_stat.st, as far as the
// send path sets them (2 expansion started, 4 job file unusable, 606 name
// or group missing, 608 queue full). The file and its records belong to
// the API service; msgcore only rewrites the record of a message.
//
// File: a 4-byte header, then one 72-byte record per API message, for
// consecutive ids starting with the id of the first record. A record as
// msgcore writes it (integers 32-bit host order unless noted):
//
//   | Offset | Size | Field                                                   |
//   |--------|------|---------------------------------------------------------|
//   | 0      | 4    | API message id                                          |
//   | 4      | 2    | status x 64 (status in the upper ten bits)              |
//   | 6      | 2    | zero                                                    |
//   | 8      | 36   | local time: sec, min, hour, mday, mon, year, wday,      |
//   |        |      | yday, isdst                                             |
//   | 44     | 4    | offset of the local time zone from UTC, seconds         |
//   | 48     | 24   | slave fields, written as 0 by these updates             |
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace msgcore {

inline constexpr const char* kApiStatusPath = "/var/config/api_stat.st";
inline constexpr size_t kApiStatusHeaderSize = 4;
inline constexpr size_t kApiStatusRecordSize = 72;

namespace api_status {
inline constexpr int kSent = 0;
inline constexpr int kStarted = 2;
inline constexpr int kJobFileUnusable = 4;
inline constexpr int kNameOrGroupMissing = 606;
inline constexpr int kQueueFull = 608;
}  // namespace api_status

// The 72 bytes of a record for id, status and local time now.
std::string build_api_status_record(uint32_t id, int status, const std::tm& local_now);

// Rewrites the record of message id. Nothing happens (false) when the file
// is missing, has no first record, id lies below the first record's id, or
// the message has no record in the file yet (the service creates them).
bool set_api_status(uint32_t id, int status);

}  // namespace msgcore
