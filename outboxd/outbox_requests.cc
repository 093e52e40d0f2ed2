// Pure build and parse functions of outboxd's requests and files.
#include "outboxd/outbox_requests.h"

#include <cctype>

#include "common-quillon/link/outbox_record.h"
#include "stores/store_text.h"

namespace outboxd {

using stores::host_int32;
using stores::read_host_int32;

namespace {

// A cursor over the record file's fields.
struct Reader {
  // A view: the caller's buffer must outlive the reader.
  std::string_view bytes;
  // Stays at or below bytes.size(); the length checks subtract it unsigned and would wrap
  // otherwise.
  size_t pos = 0;
  // Moves on by 4 after a successful read; a failed one leaves pos where it was.
  std::optional<int32_t> int32() {
    auto v = read_host_int32(bytes, pos);
    if (v) pos += 4;
    return v;
  }
  std::optional<std::string> text() {
    auto length = int32();
    if (!length || *length < 0 || static_cast<size_t>(*length) > bytes.size() - pos)
      return std::nullopt;
    std::string out(bytes.substr(pos, static_cast<size_t>(*length)));
    pos += static_cast<size_t>(*length);
    return out;
  }
};

}  // namespace

std::optional<OutboxRecord> parse_record_file(std::string_view bytes, std::string* error) {
  auto record = smsgw::link::parse_outbox_record(bytes);
  if (!record) {
    *error = "record file short or damaged (" + record.error() + ")";
    return std::nullopt;
  }
  OutboxRecord rec;
  // Drops one leading comma: ",491,492" is stored as "491,492".
  rec.numbers = record->recipients.starts_with(",") ? record->recipients.substr(1)
                                                    : record->recipients;
  rec.hdled = handled_by_text(record->handoff);
  rec.encoding = record->encoding;
  rec.msgid = record->api_id;  // API ids use all 32 bits
  rec.text = stores::quotes_to_backquotes(record->message);
  rec.user = record->user;
  return rec;
}

bool leftover_record_name(std::string_view name) {
  // "fileAb12Z9" passes, "file-12345" does not. The cast below matters because isalnum is
  // undefined for negative char values.
  if (name.size() != 10 || !name.starts_with("file")) return false;
  for (char c : name.substr(4))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

bool whole_record_file(std::string_view bytes) {
  auto record = smsgw::link::parse_outbox_record(bytes);
  // Encoding the parsed record again and comparing all bytes catches a surplus byte at the end
  // even if the parse accepts it.
  return record && smsgw::link::encode_outbox_record(*record) == bytes;
}

std::string build_record_file(std::string_view numbers, int32_t handled_by, int32_t encoding,
                              int32_t msgid, std::string_view text, std::string_view user) {
  // Filled by position, so the order must follow the link record's fields; swapping handled_by and
  // encoding, both int32_t, would still compile.
  return smsgw::link::encode_outbox_record({std::string(numbers), handled_by, encoding,
                                            static_cast<uint32_t>(msgid), std::string(text),
                                            std::string(user)});
}

std::string handled_by_text(int32_t code) {
  if (code == 0) return "Local";
  if (code >= 1 && code <= 4) return "Slave" + std::to_string(code);
  if (code == 5) return "Multiple Slaves";
  return "Unknown";
}

std::string format_d_time(const std::tm& local) {
  // The result, such as "2024/03/07:09:05:02", takes 19 characters and the closing NUL.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d:%H:%M:%S", &local);
  return buf;
}

std::string d_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return format_d_time(local);
}

namespace {

// A file directly in /var/tmp or /tmp, where msgcore writes and parks its
// records: no deeper path, so that no link to a directory elsewhere is
// followed to a file that would then be deleted.
bool safe_record_path(std::string_view path) {
  std::string_view name;
  if (path.starts_with("/var/tmp/"))
    name = path.substr(9);
  else if (path.starts_with("/tmp/"))
    name = path.substr(5);
  else
    return false;
  // The slash test refuses "/tmp/a/../b", the name tests "/tmp/.." and a bare "/tmp/".
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

std::optional<OutboxRequest> parse_outbox_request(std::string_view bytes, std::string* error) {
  // Whatever follows the first NUL is ignored, so a request may arrive with its terminator or
  // padding.
  std::string_view text = stores::up_to_nul(bytes);
  if (text.starts_with("add ")) {
    std::string path(text.substr(4));
    if (!safe_record_path(path)) {
      *error = "record path \"" + path + "\" refused";
      return std::nullopt;
    }
    return AddRequest{path};
  }
  if (text.starts_with("display ")) {
    // Words after the offset are ignored.
    std::vector<std::string> words = stores::split_at_chars(text.substr(8), " ");
    if (words.size() < 2) {
      *error = "display request without user and offset refused";
      return std::nullopt;
    }
    auto offset = stores::parse_decimal(words[1]);
    if (!offset) {
      *error = "display offset \"" + words[1] + "\" refused";
      return std::nullopt;
    }
    return DisplayRequest{words[0], *offset};
  }
  // Here the whole rest is the user, spaces included. A bare "clear " names nobody and ends as an
  // unknown request.
  if (text.starts_with("clear ") && text.size() > 6) return ClearRequest{std::string(text.substr(6))};
  *error = "unknown request \"" + std::string(text.substr(0, 40)) + "\" ignored";
  return std::nullopt;
}

std::vector<OutboxRecord> parse_flat_outbox(std::string_view bytes, FlatLayout layout,
                                            std::string_view user) {
  std::vector<OutboxRecord> records;
  Reader r{bytes};
  // The header's value is not used, but its 4 bytes must be passed or each later length would be
  // read from the wrong place.
  if (layout == FlatLayout::kWithHeaderAndIds && !r.int32()) return records;
  while (auto length = r.int32()) {
    int64_t msgid = 0;
    if (layout != FlatLayout::kPlain) {
      auto id = r.int32();
      if (!id) break;
      // By way of uint32_t an id stored as -1 becomes 4294967295, not a negative msgid. Plain
      // files keep 0.
      msgid = static_cast<uint32_t>(*id);
    }
    // A damaged length ends the reading, since the next record can't be found; the records read so
    // far are kept.
    if (*length <= 0 || static_cast<size_t>(*length) > bytes.size() - r.pos) break;
    std::string_view record = stores::up_to_nul(bytes.substr(r.pos, static_cast<size_t>(*length)));
    // Moves by the full stored length even if a NUL cut the text short, and before the field
    // check, so that a skipped record leaves the next one aligned.
    r.pos += static_cast<size_t>(*length);
    std::vector<std::string> f = stores::split_at_text(record, "^|^");
    if (f.size() < 4) continue;
    OutboxRecord rec;
    rec.msgid = msgid;
    rec.user = std::string(user);
    // Takes off the closing comma without looking at it: "491,492," becomes "491,492".
    rec.numbers = f[0].empty() ? f[0] : f[0].substr(0, f[0].size() - 1);
    // Joins date and time with ":", the separator format_d_time also puts between them.
    rec.d_time = f[1] + ":" + f[2];
    rec.text = stores::quotes_to_backquotes(f[3]);
    records.push_back(std::move(rec));
  }
  return records;
}

std::vector<std::string> parse_user_names(std::string_view file) {
  std::vector<std::string> names;
  for (const std::string& line : stores::split_at_chars(file, "\n")) {
    size_t end = line.find("^|^");
    // Without a "^|^" end is npos and the whole line is the name; a "\r" from a CRLF line end can
    // then remain and is removed next.
    std::string name = line.substr(0, end);
    if (!name.empty() && name.back() == '\r') name.pop_back();
    // The names become parts of file names such as <user>_outbox.dat, so a slash or a leading dot
    // rules one out.
    if (name.empty() || name.find('/') != std::string::npos || name.starts_with(".")) continue;
    names.push_back(name);
  }
  return names;
}

}  // namespace outboxd
