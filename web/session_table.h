// The session table of the web interface: /var/run/.session_file, a plain
// sequence of 108-byte records with no header, one per logged-in user name.
//
//   offset  width  field
//        0     50  ip    client address (REMOTE_ADDR), NUL-terminated
//       50     50  user  user name, NUL-terminated; the key of the record
//      100      4  id    session id, signed 32-bit, host byte order
//      104      2  auth  signed 16-bit, the form handler stores 0
//      106      2  zero padding
//
// The record format is a pair of pure functions; the file functions below
// read the whole table and put a changed one in place by rename, so a
// failed write leaves the old table whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web {

inline constexpr const char* kSessionFile = "/var/run/.session_file";
inline constexpr size_t kSessRecordSize = 108;
inline constexpr size_t kSessTextWidth = 50;
// A login adds no record once this many are present ("admin" may take over
// the first one instead).
inline constexpr size_t kMaxSessions = 20;

// One record. ip and user are cut to 49 bytes (and at a NUL) when built.
struct SessInfo {
  std::string ip;
  std::string user;
  int32_t id = 0;
  int16_t auth = 0;
  bool operator==(const SessInfo&) const = default;
};

std::string build_sess_record(const SessInfo& record);
// Exactly one record of 108 bytes; nothing for any other size.
std::optional<SessInfo> parse_sess_record(std::string_view bytes);
// Every complete record of the file's bytes, in order; a cut record at the
// end is left out.
std::vector<SessInfo> parse_session_table(std::string_view bytes);
std::string build_session_table(const std::vector<SessInfo>& records);

// Outcomes of recording a login, as the login procedure acts on them.
enum LoginOutcome : int {
  kLoginAdded = 0,     // a new record (or a new file)
  kLoginReplaced = 2,  // the user's own record, now with the new ip and id
  kLoginTableFull = 3  // 20 or more records and none of this user
};

struct LoginRecordResult {
  int outcome = kLoginAdded;
  // The record the login displaced (the user's old one, or the first one
  // that "admin" took over in a full table); nothing when none was.
  std::optional<SessInfo> displaced;
  // True when the table changed (false for a refused login into a full table).
  bool changed = false;
};

// Applies one login to a table in memory: the record of the same user name
// is overwritten in place (outcome 2); with 20 or more records and no such
// one the outcome is 3, and only "admin" then overwrites the first record;
// otherwise the record is appended (outcome 0).
LoginRecordResult apply_login(std::vector<SessInfo>& table, const SessInfo& login);

// The table of the session file; empty when it is missing or unreadable.
std::vector<SessInfo> read_session_table(std::string_view path = kSessionFile);

// 1 when a record with that id is in the session file; -1 when none is or
// the file cannot be read.
int check_userid(int id);

// The user name of the first record with that id; nothing when the id is
// negative, the file is missing or no record matches.
std::optional<std::string> get_username_for_userid(int id);

// Records a login in the session file at path (see apply_login); a missing
// file is created holding the one record. Writes the system-log line
// "system: [<user>] : Logged in" for outcomes 0 and 2. The file is replaced
// whole by rename; a failed write is not reported (the login still counts).
LoginRecordResult update_session_file_user(std::string_view path, std::string_view ip,
                                           std::string_view user, int auth, int id);

// Every record's ip, each followed by ";", in file order; "" when the file
// cannot be read.
std::string get_logged_user_ip();

// Removes every record of path with that id: the others replace
// /var/run/.session_file (by rename). 0, or -1 when a file cannot be read
// or written.
int empty_file_user(std::string_view path, int id);

}  // namespace web
