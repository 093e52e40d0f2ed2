// The list files the pages read, parsed without trusting them: the SMS
// server's record files (decimal length, three separator bytes, the record
// text; a MAX_ELEMENTS record with the list's total anywhere in it), its
// group-name listing (one name a line, then "MAX_ELEMENTS=<total>"), and
// the stores' listing files (4-byte host-order length, then the row's
// values joined by "^|^"). A truncated file, an absurd length or a total
// that disagrees with the file ends the list where the bytes stop making
// sense; what was read before stays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pagegen {

// A record's text split into its fields: every field ends at "^|^"; a last
// piece without its separator is not a field.
std::vector<std::string_view> split_fields(std::string_view text);

// The fields of a row of a store listing: split at "^|^", and the text
// after the last separator is the last field.
std::vector<std::string_view> split_row(std::string_view text);

struct RecordList {
  std::vector<std::vector<std::string_view>> records;  // fields, in file order
  long total = -1;  // the MAX_ELEMENTS value, -1 when the file has none
};

// A record file of the SMS server. The views point into `bytes`.
RecordList parse_record_file(std::string_view bytes);

struct GroupNames {
  std::vector<std::string_view> names;  // at most 51 characters each
  long total = -1;
};
GroupNames parse_group_listing(std::string_view bytes);

// The rows of a store listing file.
std::vector<std::vector<std::string_view>> parse_store_listing(std::string_view bytes);

// A store's "count path" reply; false when it does not hold both.
bool parse_store_reply(std::string_view reply, long& count, std::string& path);

// The decimal number at the start of text (leading blanks skipped, a sign
// allowed), clamped to int; 0 when there is none. Like atoi, without its
// undefined overflow.
int to_int(std::string_view text);

}  // namespace pagegen
