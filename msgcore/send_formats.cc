// Converted job and outbox record layouts.
#include "msgcore/send_formats.h"

#include <charconv>

#include "common-quillon/link/host_bytes.h"

namespace msgcore {
namespace {

using smsgw::link::append_int;
using smsgw::link::append_padded;
using smsgw::link::read_int;

constexpr std::string_view kTags[] = {"NUMBER:", "NAME:", "GROUP:"};

}  // namespace

std::string encode_converted_job(const SubmittedJob& job) {
  std::string out;
  append_padded(out, std::string_view(job.user).substr(0, kConvertedUserWidth), kConvertedUserWidth);
  append_int<int32_t>(out, job.encoding);
  append_int<int32_t>(out, static_cast<int32_t>(job.message.size()));
  out += job.message;
  const std::string* lists[] = {&job.numbers, &job.names, &job.groups};
  for (int i = 0; i < 3; ++i) {
    out.append(kTags[i]);
    append_int<int32_t>(out, static_cast<int32_t>(lists[i]->size()));
    out += *lists[i];
  }
  return out;
}

Parsed<SubmittedJob> parse_converted_job(std::string_view bytes) {
  using R = Parsed<SubmittedJob>;
  SubmittedJob job;
  if (bytes.size() < kConvertedUserWidth + 8) return R::fail("converted job shorter than its header");
  job.user.assign(smsgw::link::unpad(bytes.substr(0, kConvertedUserWidth)));
  job.encoding = read_int<int32_t>(bytes, 50);
  int32_t length = read_int<int32_t>(bytes, 54);
  size_t at = 58;
  if (length < 0 || static_cast<size_t>(length) > bytes.size() - at)
    return R::fail("message length beyond the end of the converted job");
  job.message.assign(bytes.substr(at, length));
  at += length;
  std::string* lists[] = {&job.numbers, &job.names, &job.groups};
  for (int i = 0; i < 3; ++i) {
    std::string_view tag = kTags[i];
    if (bytes.size() - at < tag.size() + 4 || bytes.substr(at, tag.size()) != tag)
      return R::fail("converted job lacks the tag " + std::string(tag));
    at += tag.size();
    int32_t list_length = read_int<int32_t>(bytes, at);
    at += 4;
    if (list_length < 0 || static_cast<size_t>(list_length) > bytes.size() - at)
      return R::fail("list after " + std::string(tag) + " beyond the end");
    lists[i]->assign(bytes.substr(at, list_length));
    at += list_length;
  }
  return R::ok(std::move(job));
}

std::string encode_outbox_record(const OutboxRecord& r) {
  std::string out;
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
  auto take_text = [&](std::string& out) {
    if (bytes.size() - at < 4) return false;
    int32_t n = read_int<int32_t>(bytes, at);
    at += 4;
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
  at += 12;
  if (!take_text(r.message)) return R::fail("outbox record: message cut short");
  if (!take_text(r.user)) return R::fail("outbox record: user name cut short");
  return R::ok(std::move(r));
}

std::string apostrophes_to_backquotes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\'') c = '`';
  return out;
}

}  // namespace msgcore
