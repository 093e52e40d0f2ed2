// Building and reading the "/sendmsg?" request line and the slave's reply.
#include "common-quillon/link/slave_request.h"

#include <charconv>

namespace smsgw::link {
namespace {

// The number must fill the whole text: "12x" fails because from_chars stops before the end, and a
// value too large for Int fails through ec. Leading blanks and a plus sign are refused too. After
// a failure out may already have changed, as "12x" leaves 12 in it.
template <class Int>
bool read_decimal(std::string_view text, Int& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::vector<std::string_view> split_blanks(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  // Searching for the next non-blank skips whole runs, so no empty fields arise. The views point
  // into text and must not outlive it.
  while ((i = text.find_first_not_of(" \t\r\n", i)) != std::string_view::npos) {
    size_t end = text.find_first_of(" \t\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    fields.push_back(text.substr(i, end - i));
    i = end;
  }
  return fields;
}

// The quoted numbers of a "to" value.
bool parse_numbers(std::string_view list, std::vector<std::string>& numbers) {
  while (!list.empty()) {
    if (list.size() < 2 || list.front() != '"') return false;
    size_t close = list.find('"', 1);
    // A closing quote at position 1 means an empty number, which is refused.
    if (close == std::string_view::npos || close == 1) return false;
    numbers.emplace_back(list.substr(1, close - 1));
    list.remove_prefix(close + 1);
    if (list.empty()) break;
    // A comma must be followed by another number. Without the size check, a list ending in a comma
    // would become empty here and pass as complete.
    if (list.front() != ',' || list.size() == 1) return false;
    list.remove_prefix(1);
  }
  return !numbers.empty();
}

}  // namespace

// Ends right after "&to=" so that the results of quoted_number can be appended directly. The
// category is fixed at 4 here, and build_send_request does not pass on the one in its struct.
std::string build_send_request_head(std::string_view user, std::string_view password,
                                    int encoding, int priority) {
  std::string head = kSendRequestStart;
  head.append("user=").append(user);
  head.append("&passwd=").append(password);
  head.append("&cat=4&enc=").append(std::to_string(encoding));
  head.append("&priority=").append(std::to_string(priority));
  head.append("&to=");
  return head;
}

std::string quoted_number(std::string_view number) {
  std::string q = "\"";
  q.append(number).append("\",");
  return q;
}

std::string build_send_request(const SlaveSendRequest& r) {
  std::string line = build_send_request_head(r.user, r.password, r.encoding, r.priority);
  for (const auto& n : r.numbers) line += quoted_number(n);
  // quoted_number puts a comma after each number, so "1","2", becomes "1","2"; parse_numbers would
  // refuse the trailing comma.
  if (!r.numbers.empty()) line.pop_back();
  line.append("&text=").append(r.text).append("\r\n");
  return line;
}

Parsed<SlaveSendRequest> parse_send_request(std::string_view line) {
  using P = Parsed<SlaveSendRequest>;
  // 9 is the length of "/sendmsg?". On a shorter line substr yields what there is, and the
  // comparison fails.
  if (line.substr(0, 9) != kSendRequestStart) return P::fail("not a /sendmsg? request");
  line = without_line_end(line.substr(9));
  // The first "&to=" splits the parameters from the list, and the first "&text=" after it ends the
  // list. Whatever follows belongs to the message, so the text may itself contain "&" or "&text=".
  size_t to = line.find("&to=");
  // A missing "&to=" is passed on as npos, so the one check below covers both fields.
  size_t text = to == std::string_view::npos ? to : line.find("&text=", to);
  if (text == std::string_view::npos) return P::fail("no to or text field");
  SlaveSendRequest r;
  r.text = std::string(line.substr(text + 6));
  if (!parse_numbers(line.substr(to + 4, text - to - 4), r.numbers))
    return P::fail("the to field is not a list of quoted numbers");
  bool user = false, passwd = false, enc = false, priority = false;
  std::string_view params = line.substr(0, to);
  // Fields before "&to=" may come in any order. Unknown keys are skipped, and a repeated key
  // overwrites the earlier value.
  while (!params.empty()) {
    size_t amp = params.find('&');
    std::string_view param = params.substr(0, amp);
    params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) return P::fail("a field without a value");
    std::string_view key = param.substr(0, eq), value = param.substr(eq + 1);
    if (key == "user") user = true, r.user = std::string(value);
    else if (key == "passwd") passwd = true, r.password = std::string(value);
    else if (key == "cat") {
      // cat has no presence flag: when it is absent, the default 4 of the struct stays.
      if (!read_decimal(value, r.category)) return P::fail("cat is not a number");
    } else if (key == "enc") {
      // The assignment inside the condition records presence and success together, so enc is true
      // only after a number was read.
      if (!(enc = read_decimal(value, r.encoding))) return P::fail("enc is not a number");
    } else if (key == "priority") {
      if (!(priority = read_decimal(value, r.priority))) return P::fail("priority is not a number");
    }
  }
  if (!user || !passwd) return P::fail("no user or passwd field");
  if (!enc || !priority) return P::fail("no enc or priority field");
  return P::ok(std::move(r));
}

std::string group_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  // The separator goes before each group but the first, so a short last group gets none after it:
  // "abcdef" becomes "abcd;ef".
  for (size_t i = 0; i < text.size(); i += 4) {
    if (i) out += ';';
    out.append(text.substr(i, 4));
  }
  return out;
}

std::string ungroup_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Indexes 4, 9, 14 and so on are dropped by position, without looking at the character. In
  // "abcd;1234" index 4 is the ";".
  for (size_t i = 0; i < text.size(); ++i)
    if (i % 5 != 4) out += text[i];
  return out;
}

std::string redact_send_request(std::string_view request) {
  size_t at = request.find("passwd=");
  if (at == std::string_view::npos) return std::string(request);
  // 7 is the length of "passwd=", so the key stays and the value goes: "passwd=x&cat=4" becomes
  // "passwd=&cat=4". With no "&" after it, the rest of the request is dropped.
  at += 7;
  size_t end = request.find('&', at);
  std::string out(request.substr(0, at));
  if (end != std::string_view::npos) out.append(request.substr(end));
  return out;
}

std::string build_slave_reply(std::string_view word, uint32_t message_id, int load) {
  std::string reply(word);
  reply.append(" ").append(std::to_string(message_id));
  reply.append(" ").append(std::to_string(load)).append("\r\n");
  return reply;
}

std::string build_slave_error(int code, std::string_view text) {
  std::string reply = "Err: " + std::to_string(code);
  reply.append(" ").append(text).append("\r\n");
  return reply;
}

ReplyKind classify_slave_reply(std::string_view reply) {
  // This test must come first, since "Err: 601" also contains "Err" and would otherwise be
  // reported as a plain error.
  if (reply.find(kRefusedLogin) != std::string_view::npos) return ReplyKind::refused;
  if (reply.find("Err") != std::string_view::npos) return ReplyKind::error;
  return ReplyKind::good;
}

Parsed<SlaveReply> parse_slave_reply(std::string_view reply) {
  using P = Parsed<SlaveReply>;
  auto fields = split_blanks(reply);
  if (fields.size() != 3) return P::fail("a reply needs three fields");
  SlaveReply r;
  r.word = std::string(fields[0]);
  if (!read_decimal(fields[1], r.message_id)) return P::fail("the message id is not a number");
  // The load is signed, so a minus sign reads as a number and needs its own check; for the
  // unsigned message id from_chars already refuses it.
  if (!read_decimal(fields[2], r.load) || r.load < 0) return P::fail("the load is not a number");
  return P::ok(std::move(r));
}

}  // namespace smsgw::link
