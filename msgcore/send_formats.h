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
// Outbox record: common-quillon/link/outbox_record.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common-quillon/link/outbox_record.h"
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

using smsgw::link::encode_outbox_record;
using smsgw::link::OutboxRecord;
using smsgw::link::parse_outbox_record;

// Every "'" replaced by "`", as the queue stores job texts.
std::string apostrophes_to_backquotes(std::string_view text);

}  // namespace msgcore
