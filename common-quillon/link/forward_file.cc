// The forward file's records.
#include "common-quillon/link/forward_file.h"

#include <cstdint>

#include "common-quillon/link/forwarder_socket.h"
#include "common-quillon/link/host_bytes.h"

namespace smsgw::link {

std::string build_forward_record_text(int modem_number, std::string_view sim_text,
                                      std::string_view sender, std::string_view date,
                                      std::string_view time, std::string_view text) {
  std::string record = std::to_string(modem_number) + ":";
  // The last field gets its delimiter too, because parse_forward_record counts a field only when
  // "^|^" follows it.
  for (std::string_view field : {sim_text, sender, date, time, text})
    record.append(field).append("^|^");
  return record;
}

std::string build_forward_file_record(std::string_view record_text) {
  std::string out;
  // The length includes the zero byte: the text "Hi" stores 3 and takes 7 bytes in all.
  append_int<uint32_t>(out, static_cast<uint32_t>(record_text.size() + 1));
  out.append(record_text);
  out += '\0';
  return out;
}

std::vector<std::string_view> split_forward_file(std::string_view bytes) {
  std::vector<std::string_view> records;
  size_t pos = 0;
  // pos never passes the end, since each length is checked against the bytes left, so this
  // unsigned subtraction cannot wrap.
  while (bytes.size() - pos >= 4) {
    uint32_t length = read_int<uint32_t>(bytes, pos);
    pos += 4;
    // A bad length gives no place to look for the next record, so reading stops and the records
    // already found are kept.
    if (length == 0 || length == 0xFFFFFFFFu || length > bytes.size() - pos) break;
    std::string_view text = bytes.substr(pos, length);
    // The views point into the caller's bytes, which must outlive the returned vector.
    records.push_back(text.substr(0, text.find('\0')));
    pos += length;
  }
  return records;
}

Parsed<ForwardRecord> parse_forward_record(std::string_view record_text) {
  using R = Parsed<ForwardRecord>;
  ForwardRecord record;
  std::string_view rest = record_text;
  // The order of this list is the field order on the wire; whatever follows the fifth delimiter is
  // ignored.
  for (std::string* field :
       {&record.modem, &record.sender, &record.date, &record.time, &record.text}) {
    auto piece = next_piece(rest, "^|^");
    if (!piece) return R::fail("forward record with fewer than five fields");
    field->assign(*piece);
  }
  return R::ok(std::move(record));
}

}  // namespace smsgw::link
