// The record msgcore writes for every send and the outbox store reads: a
// file under /var whose path goes in an "add" request to /var/run/SQL_SMS.
// Integers 32-bit in host byte order:
//
//   | Field                                                  | Size |
//   |--------------------------------------------------------|------|
//   | R, length of the recipient text                        | 4    |
//   | recipient text: "," and each list item as given        | R    |
//   | hand-off field: 0 direct, 1 load balancer (later its   | 4    |
//   | result value)                                          |      |
//   | encoding                                               | 4    |
//   | API message id (0 for web sends)                       | 4    |
//   | message length L                                       | 4    |
//   | message                                                | L    |
//   | user-name length U                                     | 4    |
//   | user name                                              | U    |
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

struct OutboxRecord {
  std::string recipients;  // ",item,item..."
  int32_t handoff = 0;
  int32_t encoding = 0;
  uint32_t api_id = 0;
  std::string message;
  std::string user;
};

std::string encode_outbox_record(const OutboxRecord& record);
// Refuses a record cut short anywhere; bytes after the user name are not read.
Parsed<OutboxRecord> parse_outbox_record(std::string_view bytes);

}  // namespace smsgw::link
