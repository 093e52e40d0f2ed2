// The outbox record's bytes.
#include "common-quillon/link/outbox_record.h"

#include "common-quillon/link/host_bytes.h"

namespace smsgw::link {

std::string encode_outbox_record(const OutboxRecord& r) {
  std::string out;
  // The 24 covers the six 4-byte integers around the three texts.
  out.reserve(24 + r.recipients.size() + r.message.size() + r.user.size());
  append_int<int32_t>(out, static_cast<int32_t>(r.recipients.size()));
  out += r.recipients;
  append_int<int32_t>(out, r.handoff);
  append_int<int32_t>(out, r.encoding);
  append_int<uint32_t>(out, r.api_id);
  append_int<int32_t>(out, static_cast<int32_t>(r.message.size()));
  out += r.message;
  append_int<int32_t>(out, static_cast<int32_t>(r.user.size()));
  out += r.user;
  return out;
}

Parsed<OutboxRecord> parse_outbox_record(std::string_view bytes) {
  using R = Parsed<OutboxRecord>;
  OutboxRecord r;
  size_t at = 0;
  // Reads a length and its text at the cursor, moving it past both. The cursor never passes the
  // end of bytes, so bytes.size() - at cannot wrap.
  auto take_text = [&](std::string& out) {
    if (bytes.size() - at < 4) return false;
    int32_t n = read_int<int32_t>(bytes, at);
    at += 4;
    // The sign is tested before the cast, and n is compared with what remains rather than added to
    // at, so no length can overflow the check.
    if (n < 0 || static_cast<size_t>(n) > bytes.size() - at) return false;
    out.assign(bytes.substr(at, n));
    at += n;
    return true;
  };
  if (!take_text(r.recipients)) return R::fail("outbox record: recipient text cut short");
  if (bytes.size() - at < 12) return R::fail("outbox record: fields cut short");
  r.handoff = read_int<int32_t>(bytes, at);
  r.encoding = read_int<int32_t>(bytes, at + 4);
  r.api_id = read_int<uint32_t>(bytes, at + 8);
  // With recipients ",12" the cursor goes from 7 to 19, where the message length starts.
  at += 12;
  if (!take_text(r.message)) return R::fail("outbox record: message cut short");
  if (!take_text(r.user)) return R::fail("outbox record: user name cut short");
  return R::ok(std::move(r));
}

}  // namespace smsgw::link
