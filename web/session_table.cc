// The session table: record format, the login rule, and the file.
#include "web/session_table.h"

#include <syslog.h>

#include <cstring>

#include "common-quillon/syslog_sink.h"
#include "common-quillon/appliance_files.h"

namespace web {

namespace {

// The caller must pass an out that is already full length and zero-filled. The text is cut at its
// first NUL or at 49 bytes and overwrites exactly as many bytes as it has, so the record's length
// never changes and a NUL stays behind it. A 60-byte name put at offset 50 fills bytes 50 to 98
// and leaves byte 99 zero.
void put_text(std::string& out, size_t at, std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), kSessTextWidth - 1));
  out.replace(at, text.size(), text);
}

// A text field ends at its NUL; its 50th byte is the terminator's place, so
// a field without one is read as its first 49 bytes, as the writer keeps it.
std::string get_text(std::string_view bytes, size_t at) {
  std::string_view field = bytes.substr(at, kSessTextWidth - 1);
  return std::string(field.substr(0, field.find('\0')));
}

// The table holds every session's key: readable by its owner alone.
smsgw::Status write_table(std::string_view path, const std::vector<SessInfo>& table) {
  return smsgw::replace_file(path, build_session_table(table), {.durable = false, .mode = 0600});
}

}  // namespace

std::string build_sess_record(const SessInfo& record) {
  std::string out(kSessRecordSize, '\0');
  put_text(out, 0, record.ip);
  put_text(out, kSessTextWidth, record.user);
  // The numbers follow the two 50-byte texts, hence offsets 100 and 104. They are copied bytewise
  // because the string's buffer is not an int32_t or int16_t object. Bytes 106 and 107 keep the
  // zeros out was filled with.
  std::memcpy(out.data() + 100, &record.id, sizeof record.id);
  std::memcpy(out.data() + 104, &record.auth, sizeof record.auth);
  return out;
}

std::optional<SessInfo> parse_sess_record(std::string_view bytes) {
  // This check keeps the fixed offsets below inside the bytes.
  if (bytes.size() != kSessRecordSize) return std::nullopt;
  SessInfo record;
  record.ip = get_text(bytes, 0);
  record.user = get_text(bytes, kSessTextWidth);
  std::memcpy(&record.id, bytes.data() + 100, sizeof record.id);
  std::memcpy(&record.auth, bytes.data() + 104, sizeof record.auth);
  return record;
}

std::vector<SessInfo> parse_session_table(std::string_view bytes) {
  std::vector<SessInfo> table;
  // With 250 bytes, records start at 0 and 108; the next would need bytes up to 324, so the last
  // 34 are ignored. Each slice is exactly one record long, which is why the result can be
  // dereferenced unchecked.
  for (size_t at = 0; at + kSessRecordSize <= bytes.size(); at += kSessRecordSize)
    table.push_back(*parse_sess_record(bytes.substr(at, kSessRecordSize)));
  return table;
}

std::string build_session_table(const std::vector<SessInfo>& records) {
  std::string out;
  out.reserve(records.size() * kSessRecordSize);
  for (const SessInfo& r : records) out += build_sess_record(r);
  return out;
}

LoginRecordResult apply_login(std::vector<SessInfo>& table, const SessInfo& login) {
  // Stored names are cut to 49 bytes; compare what the file will hold.
  SessInfo stored = *parse_sess_record(build_sess_record(login));
  LoginRecordResult result;
  for (SessInfo& r : table) {
    if (r.user == stored.user) {
      // The old record is copied into the result before the next line overwrites it; swapped, the
      // caller would be told that the new login displaced itself.
      result = {kLoginReplaced, r, true};
      r = stored;
      return result;
    }
  }
  if (table.size() < kMaxSessions) {
    table.push_back(stored);
    return {kLoginAdded, std::nullopt, true};
  }
  // The outcome stays kLoginTableFull even when "admin" gets in, so a caller tells the two cases
  // apart by changed or displaced. An "admin" who already has a record never comes this far, since
  // the loop has returned.
  result.outcome = kLoginTableFull;
  if (stored.user == "admin") {
    result.displaced = table.front();
    table.front() = stored;
    result.changed = true;
  }
  return result;
}

std::vector<SessInfo> read_session_table(std::string_view path) {
  smsgw::Result<std::string> bytes = smsgw::read_file(path);
  if (!bytes) return {};
  return parse_session_table(*bytes);
}

// The file is read anew on each call, so a logout or a replaced login counts from the next request
// on. Both results are non-zero: compare with 1, don't test for truth.
int check_userid(int id) {
  smsgw::Result<std::string> bytes = smsgw::read_file(kSessionFile);
  if (!bytes) return -1;
  // Every request asks: look at the ids alone, without building records.
  for (size_t at = 0; at + kSessRecordSize <= bytes->size(); at += kSessRecordSize) {
    int32_t stored;
    std::memcpy(&stored, bytes->data() + at + 100, sizeof stored);
    if (stored == id) return 1;
  }
  return -1;
}

std::optional<std::string> get_username_for_userid(int id) {
  if (id < 0) return std::nullopt;
  for (const SessInfo& r : read_session_table())
    if (r.id == id) return r.user;
  return std::nullopt;
}

LoginRecordResult update_session_file_user(std::string_view path, std::string_view ip,
                                           std::string_view user, int auth, int id) {
  std::vector<SessInfo> table = read_session_table(path);
  SessInfo login{std::string(ip), std::string(user), id, static_cast<int16_t>(auth)};
  LoginRecordResult result = apply_login(table, login);
  // A refused login leaves the file untouched. An "admin" who took over the first record is
  // written here, but gets no log line below because the outcome is kLoginTableFull.
  if (result.changed) (void)write_table(path, table);
  if (result.outcome == kLoginAdded || result.outcome == kLoginReplaced) {
    smsgw::log_open("boa", LOG_LOCAL0);
    smsgw::log_write(LOG_INFO, "system: [" + std::string(user) + "] : Logged in");
    smsgw::log_close();
  }
  return result;
}

std::string get_logged_user_ip() {
  smsgw::Result<std::string> bytes = smsgw::read_file(kSessionFile);
  if (!bytes) return "";
  std::string out;
  // Two users at one address give that address twice, and a table without records gives the same
  // "" as an unreadable file.
  for (const SessInfo& r : parse_session_table(*bytes)) out.append(r.ip).append(";");
  return out;
}

int empty_file_user(std::string_view path, int id) {
  smsgw::Result<std::string> bytes = smsgw::read_file(path);
  // Stopping here keeps a failed read from replacing the table with an empty one. An id that
  // matches nothing still rewrites the records and gives 0, so 0 does not prove that a session was
  // removed.
  if (!bytes) return -1;
  std::vector<SessInfo> kept;
  for (const SessInfo& r : parse_session_table(*bytes))
    if (r.id != id) kept.push_back(r);
  return write_table(kSessionFile, kept) ? 0 : -1;
}

}  // namespace web
