// Datagrams of the forwarder's link.
#include "common-quillon/link/forwarder_socket.h"

#include <charconv>

namespace smsgw::link {
namespace {

std::string_view up_to_zero(std::string_view bytes) {
  size_t zero = bytes.find('\0');
  // Without a zero byte the whole datagram is the text, so senders that add no terminator are read
  // alike.
  return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

std::string with_zero(std::string text) {
  text += '\0';
  return text;
}

// A whole non-negative decimal number.
std::optional<long> whole_decimal(std::string_view word) {
  long value = 0;
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, value);
  // The whole word must be used up, so "12x" fails, as does a number too large for long, which
  // from_chars reports through ec. from_chars accepts a minus sign, hence the separate check for
  // negative values.
  if (word.empty() || ec != std::errc() || p != end || value < 0) return std::nullopt;
  return value;
}

std::string_view skip_blanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

Parsed<ForwarderMessage> parse_post_sms_modem(std::string_view rest) {
  using R = Parsed<ForwarderMessage>;
  // Each next_piece call moves rest past what it took, so these calls must stay in wire order. If
  // the blank is missing, rest is emptied and the second call fails as well.
  auto number = next_piece(rest, " ");
  auto text = next_piece(rest, "]|[");
  if (!number || !text) return R::fail("post-sms-modem without its fields");
  auto kind = whole_decimal(*number);
  if (!kind) return R::fail("post-sms-modem with a kind that is not a number");
  // The kind is passed on as read, with no check here that it is 1 or 2.
  return R::ok(PostSmsModem{*kind, std::string(*text)});
}

Parsed<ForwarderMessage> parse_set_sms(std::string_view rest) {
  using R = Parsed<ForwarderMessage>;
  auto server = next_piece(rest, " ");
  auto key = next_piece(rest, " ");
  // The value is split at "^|^" and not at a blank, so it may hold blanks itself: "1 key a b^|^"
  // gives server "1", key "key" and value "a b".
  auto value = next_piece(rest, "^|^");
  if (!server || !key || !value) return R::fail("set-sms without its fields");
  return R::ok(SetSms{std::string(*server), std::string(*key), std::string(*value)});
}

}  // namespace

std::optional<std::string_view> next_piece(std::string_view& rest, std::string_view delimiter) {
  if (rest.empty()) return std::nullopt;
  size_t hit = rest.find(delimiter);
  if (hit == std::string_view::npos) {
    // Emptying rest makes every later call fail too, so a caller may take several pieces first and
    // test them together.
    rest = {};
    return std::nullopt;
  }
  std::string_view piece = rest.substr(0, hit);
  // The piece and the new rest are views into the same text, with the delimiter in neither:
  // "a^|^b^|^" yields "a" and leaves "b^|^".
  rest.remove_prefix(hit + delimiter.size());
  return piece;
}

std::string build_set_sms_timer(std::string_view value) {
  // The first blank ends the message word in parse_forwarder_message; the second lands in the
  // value and is removed by skip_blanks.
  return with_zero("set-sms-timer  " + std::string(value) + "^|^");
}

std::string build_set_sms(std::string_view key, std::string_view value) {
  return "set-sms 1 " + std::string(key) + " " + std::string(value) + "^|^";
}

std::string build_forward_notice(std::string_view appliance_path) {
  return with_zero("post-sms-modem 2 " + std::string(appliance_path) + "]|[");
}

std::string build_single_record(std::string_view record_text) {
  return "post-sms-modem 1 " + std::string(record_text) + "]|[";
}

Parsed<ForwarderMessage> parse_forwarder_message(std::string_view datagram) {
  using R = Parsed<ForwarderMessage>;
  std::string_view text = up_to_zero(datagram);
  // The first word is split off at the first blank only, so any further blanks stay in rest for
  // the message's own parser.
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return R::fail("message without a blank");
  std::string_view word = text.substr(0, blank);
  std::string_view rest = text.substr(blank + 1);
  if (word == "set-sms-timer") {
    auto value = next_piece(rest, "^|^");
    // A missing field is still a valid message, with no value set. "set-sms-timer  ^|^" differs:
    // it gives a value that is present but empty.
    if (!value) return R::ok(SetSmsTimer{});
    return R::ok(SetSmsTimer{std::string(skip_blanks(*value))});
  }
  if (word == "post-sms-modem") return parse_post_sms_modem(rest);
  if (word == "set-sms") return parse_set_sms(rest);
  return R::fail("unknown message " + std::string(word));
}

std::string build_data_request(long post_interval) {
  return with_zero("req_sms_data " + std::to_string(post_interval));
}

Parsed<long> parse_data_request(std::string_view datagram) {
  using R = Parsed<long>;
  std::string_view text = up_to_zero(datagram);
  if (!text.starts_with("req_sms_data ")) return R::fail("not a data request");
  std::string_view word = skip_blanks(text.substr(13));
  // Text after the number's next blank is ignored; without such a blank, find gives npos and
  // substr keeps the whole word.
  word = word.substr(0, word.find(' '));
  // The digits after the minus must still read as a number: "-5" and even "-0" give 1, while "-x"
  // falls through and is refused.
  if (word.starts_with("-") && whole_decimal(word.substr(1))) return R::ok(1);
  auto k = whole_decimal(word);
  if (!k) return R::fail("data request without a number");
  return R::ok(*k);
}

std::string build_pushed_records(PushedRecords records) {
  return with_zero("sms_pushed " + std::to_string(records.first) + " " +
                   std::to_string(records.count));
}

Parsed<PushedRecords> parse_pushed_records(std::string_view datagram) {
  using R = Parsed<PushedRecords>;
  std::string_view text = up_to_zero(datagram);
  if (!text.starts_with("sms_pushed ")) return R::fail("not a pushed-records notice");
  text.remove_prefix(11);
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return R::fail("pushed-records notice without a count");
  auto first = whole_decimal(text.substr(0, blank));
  // The count runs to the end of the text, so "0 3" reads as first 0 and count 3, but "0 3 x" is
  // refused.
  auto count = whole_decimal(text.substr(blank + 1));
  // A first position of 0 is valid, as positions start there; a count of 0 would confirm nothing
  // and is refused.
  if (!first || !count || *count == 0) return R::fail("pushed-records notice with bad numbers");
  return R::ok(PushedRecords{*first, *count});
}

}  // namespace smsgw::link
