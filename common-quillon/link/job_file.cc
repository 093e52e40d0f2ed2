// Encoding and decoding of job files and job names.
#include "common-quillon/link/job_file.h"

#include <charconv>
#include <optional>

#include "common-quillon/link/host_bytes.h"

namespace smsgw::link {
namespace {

// Converts jobs to flat byte strings and back, and reads routing out of dash-separated file names.
// Encoding emits header, text and fixed-size number records in that order. Decoding takes the
// header and text first, because the text length decides where the records start, then steps
// through the records to the end of the bytes. Routing cuts a path down to its last component,
// splits it at dashes and stores a piece only when it reads as a number in range, so defaults
// survive bad pieces. Nothing is kept between calls.
std::optional<long long> decimal(std::string_view piece) {
  long long value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Requiring the scan to stop at the end of the piece refuses text such as "3x", and a number too
  // big for long long arrives as an error code instead of a wrapped value.
  if (ec != std::errc() || end != piece.data() + piece.size() || piece.empty()) return std::nullopt;
  return value;
}

// Keeps dashes in directory names from counting as routing; a path ending in a slash gives an
// empty name.
std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Empty pieces are kept, so "a--2" gives "a", "" and "2" and later fields hold their positions.
// The pieces are views into the caller's text, which must outlive them.
std::vector<std::string_view> dash_pieces(std::string_view name) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t dash = name.find('-', start);
    pieces.push_back(name.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) return pieces;
    start = dash + 1;
  }
}

void take_modem(std::string_view piece, JobRouting& routing) {
  auto value = decimal(piece);
  if (value && *value >= 0 && *value <= 8) routing.modem = static_cast<int>(*value);
}

void take_priority(std::string_view piece, JobRouting& routing) {
  auto value = decimal(piece);
  if (value && *value >= 1 && *value <= 3) routing.priority = static_cast<int>(*value);
}

void take_api_id(std::string_view piece, JobRouting& routing) {
  auto value = decimal(piece);
  // The range is checked while the value is still a long long; casting first would turn 4294967297
  // into id 1.
  if (value && *value >= 0 && *value <= UINT32_MAX) routing.api_id = static_cast<uint32_t>(*value);
}

}  // namespace

std::string encode_job_header(uint32_t count, int32_t encoding, uint32_t text_length) {
  std::string out;
  out.reserve(kJobHeaderSize);
  append_int<uint32_t>(out, count);
  append_int<int32_t>(out, encoding);
  append_int<uint32_t>(out, text_length);
  return out;
}

bool append_number_record(std::string& out, std::string_view number) {
  // A number of exactly 50 characters is accepted and fills its record with no zero byte after it.
  if (number.size() > kNumberRecordSize) return false;
  append_padded(out, number, kNumberRecordSize);
  return true;
}

Parsed<std::string> encode_job_file(const JobFile& job) {
  std::string out = encode_job_header(static_cast<uint32_t>(job.numbers.size()), job.encoding,
                                      static_cast<uint32_t>(job.text.size()));
  out.reserve(kJobHeaderSize + job.text.size() + job.numbers.size() * kNumberRecordSize);
  out += job.text;
  for (const auto& number : job.numbers) {
    if (!append_number_record(out, number))
      return Parsed<std::string>::fail("number longer than 50 characters: " + number);
  }
  return Parsed<std::string>::ok(std::move(out));
}

Parsed<JobFile> parse_job_head(std::string_view bytes) {
  using R = Parsed<JobFile>;
  if (bytes.size() < kJobHeaderSize) return R::fail("job file shorter than its 12-byte header");
  JobFile job;
  job.count = read_int<int32_t>(bytes, 0);
  job.encoding = read_int<int32_t>(bytes, 4);
  int32_t length = read_int<int32_t>(bytes, 8);
  if (length < 0) return R::fail("negative text length");
  // The header check above keeps this subtraction from wrapping, and length is known not to be
  // negative, so the cast is exact.
  if (static_cast<size_t>(length) > bytes.size() - kJobHeaderSize)
    return R::fail("text length beyond the end of the job file");
  job.text.assign(bytes.substr(kJobHeaderSize, length));
  return R::ok(std::move(job));
}

size_t first_number_offset(const JobFile& head) { return kJobHeaderSize + head.text.size(); }

std::optional<std::string> number_record_at(std::string_view bytes, size_t offset) {
  // The offset is compared first so that the unsigned subtraction cannot wrap. An offset equal to
  // the size yields nothing, which is how the loop in parse_job_file ends.
  if (offset > bytes.size() || bytes.size() - offset < kNumberRecordSize) return std::nullopt;
  return std::string(unpad(bytes.substr(offset, kNumberRecordSize)));
}

Parsed<JobFile> parse_job_file(std::string_view bytes) {
  auto job = parse_job_head(bytes);
  if (!job) return job;
  size_t at = first_number_offset(*job);
  // With a 5-byte text the records start at 17, so a file of 117 bytes holds two numbers and one
  // of 118 is refused.
  if ((bytes.size() - at) % kNumberRecordSize != 0)
    return Parsed<JobFile>::fail("last number record cut short");
  for (; auto number = number_record_at(bytes, at); at += kNumberRecordSize)
    job.value().numbers.push_back(std::move(*number));
  return job;
}

std::string build_web_job_path(std::string_view temp_path, int modem, int priority) {
  return std::string(temp_path) + "-" + std::to_string(modem) + "-" + std::to_string(priority);
}

std::string build_api_job_path(std::string_view temp_path, uint32_t api_id, int modem,
                               int priority) {
  return std::string(temp_path) + "-" + std::to_string(api_id) + "-" + std::to_string(modem) +
         "-" + std::to_string(priority);
}

// Counts pieces from the front: "/tmp/ab-7-3-1" gives id 7, modem 3, priority 1. A path with only
// modem and priority would be misread here, "ab-3-1" as id 3 and modem 1; parse_job_name counts
// from the back and reads both forms.
JobRouting parse_job_routing(std::string_view path) {
  JobRouting routing;
  auto pieces = dash_pieces(last_component(path));
  if (pieces.size() > 1) take_api_id(pieces[1], routing);
  if (pieces.size() > 2) take_modem(pieces[2], routing);
  if (pieces.size() > 3) take_priority(pieces[3], routing);
  return routing;
}

Parsed<JobName> parse_job_name(std::string_view text) {
  using R = Parsed<JobName>;
  JobName name;
  // The mark has to go before the blank check, which its own blank would fail; the length limit
  // below then counts the path alone.
  if (text.starts_with("api ")) {
    name.api = true;
    text.remove_prefix(4);
  }
  if (text.empty()) return R::fail("empty job path");
  if (text.find(' ') != std::string_view::npos) return R::fail("blank in job path");
  // Reading as unsigned char keeps bytes from 0x80 up from turning negative and passing for
  // control characters.
  for (unsigned char c : text)
    if (c < ' ' || c == 0x7f) return R::fail("control character in job path");
  if (text.size() > kMaxJobPathLength) return R::fail("job path longer than 51 characters");
  name.path.assign(text);
  auto pieces = dash_pieces(last_component(text));
  size_t n = pieces.size();
  if (n >= 3) {
    take_modem(pieces[n - 2], name.routing);
    take_priority(pieces[n - 1], name.routing);
  }
  // Four pieces are needed because with three, n - 3 would be the temporary name itself.
  if (name.api && n >= 4) take_api_id(pieces[n - 3], name.routing);
  return R::ok(std::move(name));
}

bool is_job_file_path(std::string_view path) {
  // The ".." test looks for the two characters anywhere, so a file name such as "a..b" is refused
  // as well.
  return (path.starts_with("/tmp/") || path.starts_with("/var/tmp/")) &&
         path.find("..") == std::string_view::npos;
}

std::string build_job_name(bool api, std::string_view path) {
  return api ? "api " + std::string(path) : std::string(path);
}

}  // namespace smsgw::link
