// The files of a send request, as pure functions over bytes.
//
// Submitted job file: common-quillon/link/submitted_job.h.
//
// Converted job file (the same path, rewritten by msgcore; integers 32-bit
// in host byte order):
//
//   | Field                 | Size     |
//   |-----------------------|----------|
//   | user name, zero-padded| 50       |
//   | encoding              | 4        |
//   | message length L      | 4        |
//   | message               | L        |
//   | "NUMBER:"             | 7        |
//   | list length           | 4        |
//   | number list           | as given |
//   | "NAME:"               | 5        |
//   | list length           | 4        |
//   | name list             | as given |
//   | "GROUP:"              | 6        |
//   | list length           | 4        |
//   | group list            | as given |
//
// Outbox record (read by the outbox store; integers 32-bit host order):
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
#include "common-quillon/link/submitted_job.h"

namespace msgcore {

using smsgw::link::Parsed;

using smsgw::link::build_submitted_job;
using smsgw::link::kAllEntries;
using smsgw::link::kAllGroupMembers;
using smsgw::link::kConvertedUserWidth;
using smsgw::link::kJobFieldSeparator;
using smsgw::link::kListItemEnd;
using smsgw::link::parse_submitted_job;
using smsgw::link::SubmittedJob;

std::string encode_converted_job(const SubmittedJob& job);
// Refuses short input and wrong tags.
Parsed<SubmittedJob> parse_converted_job(std::string_view bytes);

struct OutboxRecord {
  std::string recipients;  // ",item,item..."
  int32_t handoff = 0;
  int32_t encoding = 0;
  uint32_t api_id = 0;
  std::string message;
  std::string user;
};

std::string encode_outbox_record(const OutboxRecord& record);
Parsed<OutboxRecord> parse_outbox_record(std::string_view bytes);

// Every "'" replaced by "`", as the queue stores job texts.
std::string apostrophes_to_backquotes(std::string_view text);

}  // namespace msgcore
