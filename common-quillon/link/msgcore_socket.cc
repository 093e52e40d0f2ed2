// Datagrams towards msgcore.
#include "common-quillon/link/msgcore_socket.h"

#include <charconv>

namespace smsgw::link {
namespace {

// Since every "^" and "|" ends a piece and empty pieces are dropped, the three-character "^|^"
// acts as one separator: "SMSG^|^123^|^" gives "SMSG" and "123". The pieces are views into text,
// so they must not outlive it.
std::vector<std::string_view> split_at_caret_bar(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("^|", start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// A missing index reads as an empty view, so this never reads past the list, whatever its length.
ReceivedSms received_sms_from(const std::vector<std::string_view>& fields) {
  auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string_view(); };
  ReceivedSms sms;
  // The cast to unsigned char keeps a byte above 127 from becoming a negative index.
  sms.modem = field(0).size() > 4 ? static_cast<unsigned char>(field(0)[4]) : 0;
  sms.sender.assign(field(1));
  sms.date.assign(field(2));
  sms.time.assign(field(3));
  sms.text.assign(field(4));
  sms.encoding = field(5).empty() ? '\0' : field(5)[0];
  return sms;
}

}  // namespace

std::string build_received_sms(const ReceivedSms& sms) {
  std::string out = "SMSG";
  // Modem 0 adds no byte, and received_sms_from turns the bare "SMSG" back into 0.
  if (sms.modem != 0) out += static_cast<char>(sms.modem);
  for (std::string_view field : {std::string_view(sms.sender), std::string_view(sms.date),
                                 std::string_view(sms.time), std::string_view(sms.text)})
    out.append("^|^").append(field);
  out.append("^|^").append(1, sms.encoding).append("^|^");
  return out;
}

Parsed<ReceivedSms> parse_received_sms(std::string_view datagram) {
  using R = Parsed<ReceivedSms>;
  if (!datagram.starts_with("SMSG")) return R::fail("not a received SMS");
  auto fields = split_at_caret_bar(datagram);
  // An empty sender or text also fails here: "SMSG^|^123^|^d^|^t^|^^|^0^|^" splits into five
  // pieces, since the empty text vanishes. read_received_sms_fields would accept it, with "0" as
  // the text and '\0' as the encoding.
  if (fields.size() < 6) return R::fail("received SMS with fewer than six fields");
  return R::ok(received_sms_from(fields));
}

ReceivedSms read_received_sms_fields(std::string_view datagram) {
  return received_sms_from(split_at_caret_bar(datagram));
}

std::string build_api_job_result(uint32_t job_id, int status) {
  return "SMSGapi " + std::to_string(job_id) + " " + std::to_string(status);
}

Parsed<ApiJobResult> parse_api_job_result(std::string_view datagram) {
  using R = Parsed<ApiJobResult>;
  std::string_view rest = datagram;
  if (!rest.starts_with("SMSGapi ")) return R::fail("not an api job result");
  rest.remove_prefix(8);
  ApiJobResult result;
  const char* end = rest.data() + rest.size();
  auto [p, ec] = std::from_chars(rest.data(), end, result.job_id);
  // The test for end must come before *p, which would otherwise read past the datagram. A job id
  // too large for 32 bits is reported through ec.
  if (ec != std::errc() || p == end || *p != ' ') return R::fail("bad job id in api job result");
  auto [q, ec2] = std::from_chars(p + 1, end, result.status);
  // Requiring q to reach the end refuses trailing bytes, a terminator included.
  if (ec2 != std::errc() || q != end) return R::fail("bad status in api job result");
  return R::ok(result);
}

std::string build_job_request(const std::vector<bool>& modem_can_take, bool any_can_take) {
  std::string out = "P_JB";
  out += kJobRequestSeparator;
  // These are raw bytes 0 and 1, not digits, so the result holds NUL bytes and must be sent by its
  // size. Modems {true, false} with any_can_take true give 0, 1, 0 after the separator.
  for (bool can : modem_can_take) out += static_cast<char>(can ? 0 : 1);
  out += static_cast<char>(any_can_take ? 0 : 1);
  return out;
}

Parsed<std::vector<uint8_t>> parse_job_request(std::string_view datagram, int modem_count) {
  using R = Parsed<std::vector<uint8_t>>;
  if (!datagram.starts_with("P_JB")) return R::fail("not a job request");
  // Checked before the cast to size_t below, where a negative count would become a huge one.
  if (modem_count < 1 || modem_count > 8) return R::fail("modem count outside 1..8");
  // Four bytes of "P_JB", the separator, the modems and the any-modem byte: two modems need 8
  // bytes, and the map is bytes 5 to 7. Longer datagrams pass, with the rest ignored.
  size_t need = 5 + static_cast<size_t>(modem_count) + 1;
  if (datagram.size() < need) return R::fail("job request shorter than its modem map");
  std::vector<uint8_t> map(datagram.begin() + 5, datagram.begin() + need);
  return R::ok(std::move(map));
}

}  // namespace smsgw::link
