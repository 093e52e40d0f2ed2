// Parsing of the record, group and listing files.
#include "web/pagegen/record_files.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "common-quillon/link/text_fields.h"

namespace pagegen {

namespace {

constexpr std::string_view kSep = "^|^";
constexpr std::string_view kMax = "MAX_ELEMENTS=";
// No record of the SMS server comes near this; a larger length is a lie.
constexpr size_t kMaxRecordLength = 1 << 20;

}  // namespace

int to_int(std::string_view text) { return smsgw::link::leading_int(text); }

std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t at; (at = text.find(kSep)) != std::string_view::npos;) {
    // A field is stored only once its separator is found: "a^|^b^|^c" gives a and b, and c is
    // dropped.
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + kSep.size());
  }
  return out;
}

std::vector<std::string_view> split_row(std::string_view text) {
  std::vector<std::string_view> out = split_fields(text);
  size_t last = text.rfind(kSep);
  // Adds the piece split_fields leaves out, so "a^|^b" gives a and b. A row always has at least
  // one field, which is empty for an empty text.
  out.push_back(last == std::string_view::npos ? text : text.substr(last + kSep.size()));
  return out;
}

RecordList parse_record_file(std::string_view bytes) {
  RecordList list;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t length = 0, digits = 0;
    // Eight digits at most, so the sum cannot overflow before the range check.
    while (at + digits < bytes.size() && digits < 8 && bytes[at + digits] >= '0' &&
           bytes[at + digits] <= '9')
      length = length * 10 + static_cast<size_t>(bytes[at + digits++] - '0');
    // The length counts the three separator bytes before the text. A smaller one would make the
    // subtraction below wrap around.
    if (digits == 0 || length < kSep.size() || length > kMaxRecordLength) break;
    at += digits;
    if (bytes.size() - at < length) break;  // truncated: the record is not whole
    // In "8^|^ab^|^" the 8 covers "^|^ab^|^"; past the leading separator the text is "ab^|^", a
    // record with the one field "ab".
    std::string_view text = bytes.substr(at + kSep.size(), length - kSep.size());
    at += length;
    if (text.starts_with(kMax)) {
      int total = to_int(text.substr(kMax.size()));
      // A negative total becomes 0, as -1 is kept for a file without a total. If several such
      // records occur, the last one counts.
      list.total = total < 0 ? 0 : total;
      continue;
    }
    auto fields = split_fields(text);
    // A text without any separator has no fields and adds no record.
    if (!fields.empty()) list.records.push_back(std::move(fields));
  }
  return list;
}

GroupNames parse_group_listing(std::string_view bytes) {
  GroupNames g;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // A last line without a newline uses up the rest, which ends the loop.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.starts_with(kMax)) {
      int total = to_int(line.substr(kMax.size()));
      g.total = total < 0 ? 0 : total;
      // The total closes the listing; lines after it are not read.
      break;
    }
    if (line.empty()) continue;
    g.names.push_back(line.substr(0, 51));
  }
  return g;
}

std::vector<std::vector<std::string_view>> parse_store_listing(std::string_view bytes) {
  std::vector<std::vector<std::string_view>> rows;
  size_t at = 0;
  while (bytes.size() - at >= 4) {
    int32_t length = 0;
    // Copied out because the length can stand at any offset, where reading it through an int32_t
    // pointer could be misaligned.
    std::memcpy(&length, bytes.data() + at, 4);
    at += 4;
    // The sign is tested before the cast, which would turn a negative length into a huge one. As
    // at never passes the end, the subtraction cannot wrap.
    if (length < 0 || static_cast<size_t>(length) > bytes.size() - at) break;
    std::string_view row = bytes.substr(at, static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    // Ends the row at its first NUL, if it has one; at has already moved past the full length, so
    // the next row is still found.
    row = row.substr(0, row.find('\0'));
    rows.push_back(split_row(row));
  }
  return rows;
}

bool parse_store_reply(std::string_view reply, long& count, std::string& path) {
  size_t blank = reply.find(' ');
  if (blank == std::string_view::npos || blank == 0) return false;
  std::string_view number = reply.substr(0, blank);
  // Digits only, so a signed count is refused although to_int would accept it.
  for (char c : number)
    if (c < '0' || c > '9') return false;
  // Count is set before the path is checked, so callers may use it only when the result is true.
  count = to_int(number);
  path = std::string(reply.substr(blank + 1));
  while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
  return !path.empty();
}

}  // namespace pagegen
