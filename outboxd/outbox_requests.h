// The byte formats that outboxd reads and writes, as pure functions: the
// requests on /var/run/SQL_SMS and /var/run/SQL_HTML_CM, the record files
// that msgcore writes, the old flat outbox files, and the texts stored in
// the hdled and d_time columns. The listing file and its reply have the
// inbox's layout (inbox_requests.h).
//
// Record file: the link's outbox record (common-quillon/link/outbox_record.h);
// the handled-by code is 0 local, 1..4 a slave, 5 several.
#pragma once

#include <ctime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace outboxd {

inline constexpr const char* kAdmin = "admin";

struct OutboxRecord {
  int64_t msgid = 0;
  std::string user = kAdmin;
  std::string numbers;  // as stored: without the leading comma
  std::string text;
  std::string d_time;
  std::string hdled = "Local";
  int encoding = 0;
};

// The record file's bytes as a row (d_time left empty); nothing, with
// *error set, when the file is short or a length is out of range.
std::optional<OutboxRecord> parse_record_file(std::string_view bytes, std::string* error);
// The file as msgcore writes it (for tests and benchmarks), with the
// link's builder.
std::string build_record_file(std::string_view numbers_with_commas, int32_t handled_by,
                              int32_t encoding, int32_t msgid, std::string_view text,
                              std::string_view user);

// A name msgcore gives a record file in /var/tmp: "file" and six letters
// or digits, nothing else (listings are "store...", job files carry "-").
bool leftover_record_name(std::string_view name);
// True when the bytes are one whole record and nothing more: a file that a
// start-up may take as a record msgcore left for the store.
bool whole_record_file(std::string_view bytes);

// "Local", "Slave1".."Slave4", "Multiple Slaves"; "Unknown" for any other.
std::string handled_by_text(int32_t code);
// YYYY/MM/DD:HH:MM:SS with the calendar year.
std::string format_d_time(const std::tm& local);
std::string d_time_now();

struct AddRequest {
  std::string path;  // appliance path of a record file
};
struct DisplayRequest {
  std::string user;
  long offset = 0;  // 0 = the newest row
};
struct ClearRequest {
  std::string user;
};
using OutboxRequest = std::variant<AddRequest, DisplayRequest, ClearRequest>;

// "add <path>", "display <user> <offset>" or "clear <user>". Nothing, with
// *error set, for anything else: an empty user, an offset that is not a
// decimal number, a record path outside /tmp and /var/tmp or with "..".
std::optional<OutboxRequest> parse_outbox_request(std::string_view bytes, std::string* error);

// Records of the old flat files. Each record text is
// "numbers,^|^date^|^time^|^text"; records with fewer fields are skipped,
// a length of 0 or one beyond the end ends the file.
enum class FlatLayout {
  kWithHeaderAndIds,  // admin_outbox.dat, <user>_outbox.dat
  kPlain,             // smsoutbox.dat
  kWithIds,           // smsoutbox_new.dat
};
std::vector<OutboxRecord> parse_flat_outbox(std::string_view bytes, FlatLayout layout,
                                            std::string_view user);

// The user names of /var/config/user-sms: the first "^|^" field of each
// line, when it can be part of a file name.
std::vector<std::string> parse_user_names(std::string_view file);

}  // namespace outboxd
