// The progress records of messages that came through the HTTP/TCP send
// interface: /var/config/api_stat.st (one record per API message, created by
// the API service, updated by msgcore) and /var/config/api_slavemsgid_stat.st
// (the message ids that slave units returned for them, appended by msgcore).
//
// /var/config/api_stat.st: a 4-byte header (the API service's own), then one
// 72-byte record per API message, for consecutive ids starting with the id
// of the first record. Integers 32-bit in host byte order unless noted.
//
//   | Offset | Size | Field                                                 |
//   |--------|------|-------------------------------------------------------|
//   | 0      | 4    | API message id                                        |
//   | 4      | 2    | 16-bit unit: status x 64 (status 0..1023 in the upper |
//   |        |      | ten bits, the lowest six bits 0)                      |
//   | 6      | 2    | zero                                                  |
//   | 8      | 36   | local time of the update as nine integers: seconds,   |
//   |        |      | minutes, hours, day of month, month (0..11), years    |
//   |        |      | since 1900, weekday, day of year, daylight-saving flag|
//   | 44     | 4    | offset of the local time zone from UTC, seconds       |
//   | 48     | 4    | reserved, written 0, ignored when read                |
//   | 52     | 4    | address of the slave unit that took the message, the  |
//   |        |      | four bytes of the IPv4 address in dotted order        |
//   | 56     | 1    | slave number x 32 (1..4 in the upper three bits)      |
//   | 57     | 3    | zero                                                  |
//   | 60     | 4    | message id returned by that slave                     |
//   | 64     | 4    | index of the message's first record in                |
//   |        |      | /var/config/api_slavemsgid_stat.st                    |
//   | 68     | 2    | 16-bit unit: number of those records x 32 (0..2047 in |
//   |        |      | the upper eleven bits)                                |
//   | 70     | 2    | zero                                                  |
//
// Every update writes all 72 bytes; fields it does not set are 0.
//
// /var/config/api_slavemsgid_stat.st: an 8-byte header, then 12-byte records.
//
//   | Offset | Size | Field                                                 |
//   |--------|------|-------------------------------------------------------|
//   | 0      | 4    | header: index of the first record the file holds      |
//   |        |      | (readers subtract it from a record index)             |
//   | 4      | 4    | header: number of records appended so far             |
//   | 8 + 12k| 4    | record k: API message id                              |
//   |        | 4    | record k: slave address, IPv4 bytes in dotted order   |
//   |        | 4    | record k: message id at the slave                     |
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr const char* kApiStatusPath = "/var/config/api_stat.st";
inline constexpr size_t kApiStatusHeaderSize = 4;
inline constexpr size_t kApiStatusRecordSize = 72;
inline constexpr const char* kSlaveMessageIdPath = "/var/config/api_slavemsgid_stat.st";
inline constexpr size_t kSlaveMessageIdHeaderSize = 8;
inline constexpr size_t kSlaveMessageIdRecordSize = 12;

inline constexpr int kMaxApiStatus = 1023;        // ten bits
inline constexpr int kMaxSlaveNumber = 7;         // three bits
inline constexpr int kMaxSlaveIdRecordCount = 2047;  // eleven bits

// The API statuses that msgcore sets.
namespace api_status {
inline constexpr int kSent = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kStarted = 2;
inline constexpr int kJobFileUnusable = 4;
inline constexpr int kOneSlave = 6;
inline constexpr int kNoSlave = 7;
inline constexpr int kSeveralSlaves = 8;
inline constexpr int kNameOrGroupMissing = 606;
inline constexpr int kQueueFull = 608;
inline constexpr int kNoAction = 610;
inline constexpr int kNoBroadcast = 611;
}  // namespace api_status

// The text of an API status code, as integrators and the API log pages read
// it; "" for a code that has none.
const char* api_status_text(int code);

using Ipv4Bytes = std::array<uint8_t, 4>;

// Local time as the record holds it.
struct RecordTime {
  int32_t sec = 0, min = 0, hour = 0, mday = 0, mon = 0, year = 0, wday = 0, yday = 0,
          isdst = 0;
  int32_t gmt_offset = 0;
};
RecordTime record_time(const std::tm& local);

struct ApiStatusRecord {
  uint32_t id = 0;
  int status = 0;  // 0..1023
  RecordTime time;
  Ipv4Bytes slave_address{};
  int slave_number = 0;  // 0..7
  uint32_t slave_message_id = 0;
  uint32_t slave_ids_index = 0;
  int slave_ids_count = 0;  // 0..2047
};

// The 72 bytes. Fails for a status, slave number or count that its bits
// cannot hold.
Parsed<std::string> build_api_status_record(const ApiStatusRecord& record);
// Exactly 72 bytes; the reserved and zero fields are not looked at.
Parsed<ApiStatusRecord> parse_api_status_record(std::string_view bytes);

// Byte offset of message id's record in api_stat.st, given the id of the
// file's first record; fails for an id below it.
Parsed<uint64_t> api_status_record_offset(uint32_t id, uint32_t first_id);

struct SlaveMessageIdHeader {
  uint32_t first_index = 0;
  uint32_t appended = 0;
};
std::string build_slave_message_id_header(const SlaveMessageIdHeader& header);
Parsed<SlaveMessageIdHeader> parse_slave_message_id_header(std::string_view bytes);

struct SlaveMessageIdRecord {
  uint32_t api_id = 0;
  Ipv4Bytes slave_address{};
  uint32_t slave_message_id = 0;
};
std::string build_slave_message_id_record(const SlaveMessageIdRecord& record);
Parsed<SlaveMessageIdRecord> parse_slave_message_id_record(std::string_view bytes);

// Dotted IPv4 text ("192.168.1.20") and its four bytes. The parse refuses
// anything but four decimal parts of 0..255.
Parsed<Ipv4Bytes> parse_ipv4(std::string_view dotted);
std::string format_ipv4(const Ipv4Bytes& address);

}  // namespace smsgw::link
