// The submitted job file: what the web side, the API service and the load
// balancer write under /tmp and name in a "send-sms" request to msgcore.
// Text, fields separated by ")|(":
//
//   user ")|(" encoding ")|(" length ")|(" message
//   ")|(" "NUMBER:" n ":" number list ")|(" "NAME:" n ":" name list
//   ")|(" "GROUP:" n ":" group list
//
// where each n is the decimal length of its list. Lists are items each
// followed by "^|^": numbers; name pairs (a number or "0", then the name);
// group names. "__ALL__" means every book entry, "__GALL__" every member of
// every group. The path ends in "-<API id>-<modem>-<priority>"
// (link/job_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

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

}  // namespace smsgw::link
