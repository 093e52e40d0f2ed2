// The converted job layout and the queue's form of a job text.
#include "msgcore/send_formats.h"

#include <charconv>

#include "common-quillon/link/host_bytes.h"

namespace msgcore {
namespace {

using smsgw::link::append_int;
using smsgw::link::append_padded;
using smsgw::link::read_int;

// Writes a job as one flat byte string and reads it back: a fixed header, the message, then three
// lists, each behind its tag and length. Writer and reader both walk kTags beside an array of list
// pointers, so the three orders must change together. A separate helper rewrites apostrophes in a
// text.
constexpr std::string_view kTags[] = {"NUMBER:", "NAME:", "GROUP:"};

}  // namespace

std::string encode_converted_job(const SubmittedJob& job) {
  std::string out;
  // A longer name is cut to the field width, which keeps the encoding at a fixed offset.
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
  // The 8 covers encoding and message length: 50 + 8 = 58 bytes, so the fixed offsets below stay
  // in range.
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
    // Room is tested first: "NAME:" needs 5 + 4 = 9 bytes left. As at never passes the end, the
    // subtraction cannot wrap.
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

// Swaps byte for byte, so the length is kept; backquotes already present become indistinguishable
// from replaced apostrophes.
std::string apostrophes_to_backquotes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\'') c = '`';
  return out;
}

}  // namespace msgcore
