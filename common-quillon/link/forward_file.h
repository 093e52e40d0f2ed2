// The forward file /var/run/inbox_sms_post_1, written by inboxd and read and
// removed by the forwarder (which also appends single records to it).
//
//   | bytes   | field                                              |
//   |---------|----------------------------------------------------|
//   | 0..3    | L, 32-bit, host byte order                         |
//   | 4..L+3  | the record text, ending with a zero byte           |
//   | ...     | the next record                                    |
//
// A length of 0 or 0xFFFFFFFF, a length beyond the end of the file, or the
// end of the file ends the records.
//
// Record text: five fields, each followed by "^|^":
//   "<modem number>:<SIM's own number or NA>" sender date time text
// e.g. "2:NA^|^+4917012345^|^26/12/21^|^10:00:01^|^Hi^|^".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr const char* kForwardFilePath = "/var/run/inbox_sms_post_1";

struct ForwardRecord {
  std::string modem;  // "2:NA"
  std::string sender;
  std::string date;
  std::string time;
  std::string text;
};

// The record text of inboxd's fields, "%d:%s^|^%s^|^%s^|^%s^|^%s^|^".
std::string build_forward_record_text(int modem_number, std::string_view sim_text,
                                      std::string_view sender, std::string_view date,
                                      std::string_view time, std::string_view text);
// One record as the file holds it: the length (text length plus 1), the
// text and its zero byte.
std::string build_forward_file_record(std::string_view record_text);

// The record texts of a forward file, in file order, each up to its first
// zero byte. Never reads past the bytes given.
std::vector<std::string_view> split_forward_file(std::string_view bytes);

// The five fields of a record text; refuses a text with fewer than five
// delimited fields.
Parsed<ForwardRecord> parse_forward_record(std::string_view record_text);

}  // namespace smsgw::link
