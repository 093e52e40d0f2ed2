// The files of a send request, as pure functions over bytes.
//
// Submitted job file (written by the web side or the API service; text),
// fields separated by ")|(":
//   user ")|(" encoding ")|(" length ")|(" message
//   ")|(" "NUMBER:" n ":" number list ")|(" "NAME:" n ":" name list
//   ")|(" "GROUP:" n ":" group list
// where each n is the decimal length of its list. Lists are items each
// followed by "^|^": numbers; name pairs (a number or "0", then the name);
// group names. "__ALL__" means every book entry, "__GALL__" every member of
// every group. The queue stores this text (apostrophes as backquotes).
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

namespace msgcore {

using smsgw::link::Parsed;

inline constexpr std::string_view kJobFieldSeparator = ")|(";
inline constexpr std::string_view kListItemEnd = "^|^";
inline constexpr size_t kConvertedUserWidth = 50;
inline constexpr const char* kAllEntries = "__ALL__";
inline constexpr const char* kAllGroupMembers = "__GALL__";

struct SubmittedJob {
  std::string user;
  int32_t encoding = 0;
  std::string message;
  std::string numbers;  // the list texts, items each ending "^|^"
  std::string names;
  std::string groups;
};

// The text form. Refuses a missing field, a tag other than NUMBER:, NAME:,
// GROUP: in that order, lengths that do not read, a message shorter than
// its declared length and a list shorter than its declared length (a
// truncated file). A list longer than declared is cut to its length. The
// user name is cut to 50 bytes, as the converted form holds it.
Parsed<SubmittedJob> parse_submitted_job(std::string_view text);

// The text form of a job, as the queue stores it and the web side writes it.
std::string build_submitted_job(const SubmittedJob& job);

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
