// The control-socket client: one connection per request.
#include "platform/modemsim/modemsim_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

#include "platform/modemsim/control_protocol.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace smsgw::modemsim {

namespace {

// A generous bound for one answer: the simulator answers at once, but a
// loaded machine may be slow to schedule it.
constexpr int kAnswerBoundMs = 30000;

// Turns each method call into one text request over a Unix stream socket and the answer into plain
// values. Commands that need only success or failure go through simple(), while reports and
// deliver() call request() themselves and pick fields out of the returned lines. Each request
// connects afresh, so no connection state carries over between calls. The only state that changes
// is last_error_, which a failed request overwrites and a successful one leaves alone, so it is
// meaningful only right after a failure.
std::string_view delivery_word(Delivery how) {
  switch (how) {
    case Delivery::stored: return "stored";
    case Delivery::quiet: return "quiet";
    default: return "direct";
  }
}

// The default case stands for seven_bit and keeps the function returning a word for any value.
std::string_view encoding_word(Encoding encoding) {
  switch (encoding) {
    case Encoding::eight_bit: return "8bit";
    case Encoding::ucs2: return "ucs2";
    default: return "7bit";
  }
}

// A stream socket may take only part of the bytes, so the loop drops what was written and goes on
// with the rest. An interrupted write is repeated; any other error, or a write of zero bytes,
// gives up.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A number of a report field; 0 when absent or not a number.
int to_int(const std::optional<std::string>& field) {
  // from_chars leaves the value untouched when it fails, so the 0 set here is also the result for
  // an absent field, for text such as "abc" and for a number too big for int. Trailing text is
  // ignored: "12x" gives 12.
  int value = 0;
  if (field) std::from_chars(field->data(), field->data() + field->size(), value);
  return value;
}

// An LF ends a line rather than separating two, so "OK\nx\n" gives "OK" and "x" with no empty line
// after them. A last line without LF is kept, and an empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

}  // namespace

Client::Client(std::string control_path) : control_path_(std::move(control_path)) {}

std::optional<Reply> Client::request(std::string_view line) {
  // The root is applied on each request, so control_path_ keeps the path as the caller gave it.
  std::string path = root_path(control_path_);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its closing NUL. With the 108 bytes sun_path has on Linux, 107
  // characters is the longest that passes; cutting a longer one would address another socket.
  if (path.size() >= sizeof address.sun_path) {
    last_error_ = "control path too long: " + path;
    return std::nullopt;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    last_error_ = "cannot reach " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The LF marks the end of the request, so the line itself must not contain one. Free text is
  // therefore passed through escape_bytes by the callers.
  if (!write_all(fd.get(), std::string(line) + "\n")) {
    last_error_ = "cannot send the request";
    return std::nullopt;
  }
  std::string answer;
  char buffer[8192];
  for (;;) {
    // The bound starts again with each wait: it limits the silence between two pieces of the
    // answer, not the time for the whole answer.
    pollfd p{fd.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, kAnswerBoundMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      last_error_ = "no answer";
      return std::nullopt;
    }
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      last_error_ = std::string("read: ") + std::strerror(errno);
      return std::nullopt;
    }
    // The end of the stream marks the end of the answer, so the other side has to close the
    // connection. Until then pieces are joined, wherever the reads happen to cut them.
    if (n == 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  std::vector<std::string> lines = split_lines(answer);
  if (lines.empty()) {
    last_error_ = "empty answer";
    return std::nullopt;
  }
  Reply reply;
  reply.first_line = lines.front();
  // The space in "OK " matters: "OK index=3" counts as success, "OKAY" does not.
  reply.ok = reply.first_line == "OK" || reply.first_line.starts_with("OK ");
  reply.lines.assign(lines.begin() + 1, lines.end());
  // A refused request still returns a Reply, with ok false. An empty optional means that no answer
  // was obtained, so callers test both.
  if (!reply.ok) last_error_ = reply.first_line;
  return reply;
}

bool Client::simple(const std::string& line) {
  auto reply = request(line);
  return reply && reply->ok;
}

bool Client::ping() { return simple("ping"); }

// The deadline is looked at only after a failed ping, so even a bound of zero gets one try. The
// steady clock keeps changes of the wall clock from stretching or shortening the wait.
bool Client::wait_ready(std::chrono::milliseconds bound) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!ping()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    // A ping to a missing socket fails at once; the pause keeps the loop from spinning until the
    // simulator is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::optional<std::vector<std::pair<std::string, std::string>>> Client::status(int modem) {
  auto reply = request("status " + std::to_string(modem));
  // The fields stand on the first report line, after the "OK" line, so an answer without report
  // lines counts as a failure.
  if (!reply || !reply->ok || reply->lines.empty()) return std::nullopt;
  std::vector<std::string> words;
  std::string_view line = reply->lines.front();
  size_t pos = 0;
  while (pos < line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    words.emplace_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return parse_options(words, 0);
}

// The first match wins if a key occurs twice. A failed request, a missing key and an empty value
// all give "".
std::string Client::status_field(int modem, std::string_view key) {
  auto fields = status(modem);
  if (!fields) return {};
  for (auto& [k, v] : *fields)
    if (k == key) return v;
  return {};
}

std::optional<int> Client::deliver(int modem, Delivery how, Encoding encoding,
                                   std::string_view sender, std::string_view text,
                                   const Arrival& details) {
  // For example, modem 0, stored, seven_bit, sender "+49171", dcs 4 and text "Hi" become "deliver
  // 0 stored 7bit +49171 dcs=4 -- Hi". Options go before the "--" and the text after it; only the
  // text is escaped here.
  std::string line = "deliver " + std::to_string(modem) + " " + std::string(delivery_word(how)) +
                     " " + std::string(encoding_word(encoding)) + " " + std::string(sender);
  if (!details.timestamp.empty()) line += " ts=" + details.timestamp;
  if (!details.sca.empty()) line += " sca=" + details.sca;
  // 0 is a valid coding scheme and is sent; only a negative value leaves the option out.
  if (details.dcs >= 0) line += " dcs=" + std::to_string(details.dcs);
  if (details.next_answer) line += " when=next-answer";
  line += " -- " + escape_bytes(text);
  auto reply = request(line);
  if (!reply || !reply->ok) return std::nullopt;
  auto index = line_field(reply->first_line, "index");
  // An answer without an index gives 0, which is still success. Callers must test whether the
  // optional holds a value, not whether the number is non-zero.
  return to_int(index);
}

bool Client::inject(int modem, std::string_view bytes, bool next_answer) {
  return simple("inject " + std::to_string(modem) + (next_answer ? " when=next-answer" : "") +
                " -- " + escape_bytes(bytes));
}

bool Client::remove_sim(int modem) { return simple("sim " + std::to_string(modem) + " remove"); }
bool Client::insert_sim(int modem) { return simple("sim " + std::to_string(modem) + " insert"); }

bool Client::silent(int modem, bool on) {
  return simple("silent " + std::to_string(modem) + (on ? " on" : " off"));
}

bool Client::fail_next(int modem, int count, std::string_view answer) {
  return simple("fail " + std::to_string(modem) + " " + std::to_string(count) + " -- " +
                escape_bytes(answer));
}

bool Client::fail_command(int modem, std::string_view prefix, int count, std::string_view answer) {
  // The count becomes a word for the two special cases: -1 gives "always", 0 gives "off" and 3
  // gives "3".
  std::string times = count < 0 ? "always" : count == 0 ? "off" : std::to_string(count);
  return simple("fail-command " + std::to_string(modem) + " " + std::string(prefix) + " " + times +
                " -- " + escape_bytes(answer));
}

bool Client::refuse(int modem, std::string_view number, int cms_code) {
  return simple("refuse " + std::to_string(modem) + " " + std::string(number) + " " +
                std::to_string(cms_code));
}

bool Client::accept(int modem, std::string_view number) {
  return simple("accept " + std::to_string(modem) + " " + std::string(number));
}

bool Client::split(int modem, int bytes, int gap_ms) {
  return simple("split " + std::to_string(modem) + " " + std::to_string(bytes) + " " +
                std::to_string(gap_ms));
}

bool Client::delay(int modem, int ms) {
  return simple("delay " + std::to_string(modem) + " " + std::to_string(ms));
}

bool Client::signal(int modem, int rssi, int ber) {
  return simple("signal " + std::to_string(modem) + " " + std::to_string(rssi) + " " +
                std::to_string(ber));
}

bool Client::profile(int modem, std::string_view name) {
  return simple("profile " + std::to_string(modem) + " " + std::string(name));
}

bool Client::set_number(int modem, std::string_view msisdn) {
  // "-" stands in for an empty number so that the request still has a word in that place.
  return simple("number " + std::to_string(modem) + " " + (msisdn.empty() ? "-" : std::string(msisdn)));
}

bool Client::set_stamp(int modem, std::string_view stamp) {
  return simple("stamp " + std::to_string(modem) + " " +
                (stamp.empty() ? std::string("-") : escape_word(stamp)));
}

bool Client::power_cycle(int modem) { return simple("power-cycle " + std::to_string(modem)); }
bool Client::clear(int modem) { return simple("clear " + std::to_string(modem)); }

std::vector<SentMessage> Client::sent(int modem) { return sent_report("sent", modem); }
std::vector<SentMessage> Client::attempts(int modem) { return sent_report("attempts", modem); }

std::vector<SentMessage> Client::sent_report(const char* what, int modem) {
  std::vector<SentMessage> out;
  // The parentheses make a std::string first; without them the code would add two char pointers
  // and not compile.
  auto reply = request(what + (" " + std::to_string(modem)));
  // A failed request gives the same empty list as a modem with nothing to report.
  if (!reply || !reply->ok) return out;
  for (const auto& line : reply->lines) {
    SentMessage m;
    m.to = line_field(line, "to").value_or("");
    m.dcs = to_int(line_field(line, "dcs"));
    m.encoding = line_field(line, "enc").value_or("");
    m.cscs = line_field(line, "cscs").value_or("");
    m.mr = to_int(line_field(line, "mr"));
    m.text = line_field(line, "text").value_or("");
    // A missing result field counts as "OK", while one with a bad escape becomes "".
    m.result = unescape_bytes(line_field(line, "result").value_or("OK")).value_or("");
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<TranscriptChunk> Client::transcript(int modem) {
  std::vector<TranscriptChunk> out;
  auto reply = request("transcript " + std::to_string(modem));
  if (!reply || !reply->ok) return out;
  for (const auto& line : reply->lines) {
    if (line.size() < 2) continue;
    // The first character gives the direction and the second is skipped, so "> AT" becomes a host
    // chunk with the bytes "AT". Lines too short for this prefix, or with a bad escape, are left
    // out without an error.
    auto bytes = unescape_bytes(std::string_view(line).substr(2));
    if (!bytes) continue;
    out.push_back({line[0] == '>', std::move(*bytes)});
  }
  return out;
}

std::vector<StoredMessage> Client::stored(int modem) {
  std::vector<StoredMessage> out;
  auto reply = request("stored " + std::to_string(modem));
  if (!reply || !reply->ok) return out;
  for (const auto& line : reply->lines) {
    StoredMessage m;
    m.index = to_int(line_field(line, "index"));
    m.stat = line_field(line, "stat").value_or("");
    m.encoding = line_field(line, "enc").value_or("");
    m.from = unescape_bytes(line_field(line, "from").value_or("")).value_or("");
    m.text = line_field(line, "text").value_or("");
    out.push_back(std::move(m));
  }
  return out;
}

// Chunks are joined in transcript order with nothing between them, so a command split over several
// writes reads as one piece. Each call fetches the transcript again, so a later modem_bytes() may
// cover more traffic.
std::string Client::host_bytes(int modem) {
  std::string out;
  for (auto& chunk : transcript(modem))
    if (chunk.from_host) out += chunk.bytes;
  return out;
}

std::string Client::modem_bytes(int modem) {
  std::string out;
  for (auto& chunk : transcript(modem))
    if (!chunk.from_host) out += chunk.bytes;
  return out;
}

}  // namespace smsgw::modemsim
