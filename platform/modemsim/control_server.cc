// Requests of the control socket and the socket itself.
#include "platform/modemsim/control_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "platform/modemsim/at_format.h"
#include "platform/modemsim/control_protocol.h"
#include "platform/modemsim/profiles.h"
#include "common-quillon/root_path.h"

namespace smsgw::modemsim {

namespace {

// Requests longer than this are refused (a text of a message is far
// shorter even when escaped).
constexpr size_t kMaxRequest = 16384;

// Serves control requests on a Unix socket, one for each connection, and passes messages between
// the simulated modems. start binds the socket and registers it with the event loop, accept_one
// adds a watched connection, and read_from collects bytes up to a newline, sends the answer and
// closes. In between, handle_control_request picks the modem by its index and on_unit acts on the
// first word. An answer starts with "OK" or "ERROR", and report lines follow the first line. The
// server keeps pointers to the loop and the units, so both must outlive it.
std::string error(std::string_view reason) { return "ERROR " + std::string(reason) + "\n"; }
const std::string kOk = "OK\n";

// The whole word has to be an integer; an empty or missing word gives nothing, which the handlers
// use to detect a missing argument.
std::optional<int> number(const std::string& word) {
  auto value = arg_int(word);
  return value;
}

// Holds references and is meant for the length of one request; the request and the unit must
// outlive it.
struct Context {
  const ControlRequest& request;
  Unit& unit;
  Clock::time_point now;
  const std::string& word(size_t i) const {
    // A word past the end reads as empty, so handlers test for empty instead of counting words.
    // The static object keeps the returned reference valid.
    static const std::string none;
    return i < request.words.size() ? request.words[i] : none;
  }
  std::string option(std::string_view key, std::string fallback = {}) const {
    // Starts at word 2 because words 0 and 1 are the request name and the modem index. Positional
    // words without "=" are skipped, and the first of several equal keys wins.
    for (auto& [k, v] : parse_options(request.words, 2))
      if (k == key) return v;
    return fallback;
  }
};

std::string deliver(const Context& c) {
  const std::string& how = c.word(2);
  const std::string& encoding = c.word(3);
  const std::string& sender = c.word(4);
  ArrivalRoute arrival;
  if (how == "direct") arrival = ArrivalRoute::direct;
  else if (how == "stored") arrival = ArrivalRoute::stored;
  else if (how == "quiet") arrival = ArrivalRoute::quiet;
  else return error("delivery must be direct, stored or quiet");
  int dcs;
  if (encoding == "7bit") dcs = 0;
  else if (encoding == "8bit") dcs = 4;
  else if (encoding == "ucs2") dcs = 8;
  else return error("encoding must be 7bit, 8bit or ucs2");
  // A word with "=" in this place is an option, which means that the sender was left out.
  if (sender.empty() || sender.find('=') != std::string::npos) return error("sender missing");
  if (!c.request.has_tail) return error("text missing (after --)");
  Sms sms;
  sms.oa = sender;
  sms.dcs = dcs;
  // Option values may carry escapes: some modems write a blank in the stamp.
  auto ts = unescape_bytes(c.option("ts"));
  auto sca = unescape_bytes(c.option("sca"));
  if (!ts || !sca) return error("bad escape in ts or sca");
  sms.scts = *ts;
  sms.sca = *sca;
  // An explicit dcs replaces the value derived from the encoding word, so "7bit" with dcs=16
  // stores 16. The range is that of one octet.
  if (std::string d = c.option("dcs"); !d.empty()) {
    auto value = arg_int(d);
    if (!value || *value < 0 || *value > 255) return error("bad dcs");
    sms.dcs = *value;
  }
  // The tail was unescaped when the request was parsed and is stored as it is. For a UCS-2 message
  // it therefore has to be hex digits already, the form that render_text passes through unchanged.
  sms.text = c.request.tail;
  bool next_answer = c.option("when", "now") == "next-answer";
  auto result = c.unit.modem.deliver(std::move(sms), arrival, next_answer, c.now);
  if (!result.error.empty()) return error(result.error);
  // Index 0 stands for no index to report and gives the plain "OK".
  return result.index ? "OK index=" + std::to_string(result.index) + "\n" : kOk;
}

// An empty tail counts as no tail, so the injected failure falls back to "ERROR".
std::string fault_answer(const Context& c) {
  return c.request.has_tail && !c.request.tail.empty() ? c.request.tail : "ERROR";
}

std::string reports(const Context& c, const std::string& what) {
  std::string out = kOk;
  if (what == "sent" || what == "attempts") {
    for (const auto& s : c.unit.modem.sent()) {
      // "sent" lists the messages that ended in "OK", "attempts" lists the failed ones too.
      if (what == "sent" && s.result != "OK") continue;
      std::string line = sent_line(s.to, s.dcs, encoding_of_dcs(s.dcs), s.cscs, s.mr, s.text);
      // The result goes in front because the text field runs to the end of the line; anything put
      // behind it would be read as text.
      if (what == "attempts") line = "result=" + escape_word(s.result) + " " + line;
      out += line + "\n";
    }
  } else if (what == "transcript") {
    for (const auto& t : c.unit.port->transcript()) out += transcript_line(t.from_host, t.bytes) + "\n";
  } else {
    SmsStore store = c.unit.modem.store();
    // Relies on indexes naming just those slots that find can return, as the pointer is used
    // without a check.
    for (int index : store.indexes(StatFilter::all)) {
      const Sms* sms = store.find(index);
      out += stored_line(index, sms->read ? "read" : "unread", encoding_of_dcs(sms->dcs), sms->oa,
                         sms->text) + "\n";
    }
  }
  return out;
}

// Each branch checks its words before it calls the modem, so a request refused for a bad argument
// has changed nothing. Keep that order when adding a request.
std::string on_unit(const Context& c) {
  const std::string& what = c.word(0);
  Modem& modem = c.unit.modem;
  if (what == "status") return kOk + modem.status_line() + "\n";
  if (what == "deliver") return deliver(c);
  if (what == "inject") {
    if (!c.request.has_tail) return error("bytes missing (after --)");
    modem.inject(c.request.tail, c.option("when", "now") == "next-answer", c.now);
    return kOk;
  }
  if (what == "sim") {
    if (c.word(2) == "remove") modem.remove_sim(c.now);
    else if (c.word(2) == "insert") modem.insert_sim(c.now);
    else return error("sim takes remove or insert");
    return kOk;
  }
  if (what == "silent") {
    if (c.word(2) != "on" && c.word(2) != "off") return error("silent takes on or off");
    modem.set_silent(c.word(2) == "on");
    return kOk;
  }
  if (what == "fail") {
    auto count = number(c.word(2));
    if (!count || *count < 0) return error("fail takes a count");
    modem.fail_next(*count, fault_answer(c));
    return kOk;
  }
  if (what == "fail-command") {
    const std::string& times = c.word(3);
    // "always" becomes -1 and "off" becomes 0; anything else has to be a number. A typed -1 passes
    // the check below as well, while -2 or a missing count is refused.
    auto count = times == "always" ? std::optional<int>(-1) : times == "off" ? 0 : number(times);
    if (c.word(2).empty() || !count || *count < -1) return error("fail-command takes a prefix and a count");
    modem.fail_command(c.word(2), *count, fault_answer(c));
    return kOk;
  }
  if (what == "refuse" || what == "accept") {
    if (c.word(2).empty()) return error("number missing");
    if (what == "accept") {
      modem.accept(c.word(2));
      return kOk;
    }
    // A missing code means 500, but a code that is present and not a number is an error instead of
    // falling back to 500.
    auto code = c.word(3).empty() ? std::optional<int>(500) : number(c.word(3));
    if (!code) return error("bad error code");
    modem.refuse(c.word(2), *code);
    return kOk;
  }
  if (what == "split") {
    auto bytes = number(c.word(2));
    // The gap is in milliseconds and may be left out, which gives 1500; the byte count is
    // required.
    auto gap = c.word(3).empty() ? std::optional<int>(1500) : number(c.word(3));
    if (!bytes || !gap || *bytes < 0 || *gap < 0) return error("split takes bytes and a gap");
    modem.set_split(*bytes, std::chrono::milliseconds(*gap));
    return kOk;
  }
  if (what == "delay") {
    auto ms = number(c.word(2));
    if (!ms || *ms < 0) return error("delay takes milliseconds");
    modem.set_delay(std::chrono::milliseconds(*ms));
    return kOk;
  }
  if (what == "signal") {
    auto rssi = number(c.word(2));
    auto ber = c.word(3).empty() ? std::optional<int>(0) : number(c.word(3));
    if (!rssi || !ber) return error("signal takes rssi and ber");
    modem.set_signal(*rssi, *ber);
    return kOk;
  }
  if (what == "profile") {
    const Profile* profile = find_profile(c.word(2));
    if (!profile) return error("profiles: " + profile_names());
    modem.set_profile(*profile);
    return kOk;
  }
  if (what == "number") {
    const std::string& msisdn = c.word(2);
    if (msisdn.empty() || msisdn.find('=') != std::string::npos) return error("number missing");
    // "-" stands for no number, since blanks are skipped in parsing and an empty word cannot be
    // sent. A modem without a number is passed over by route_network_messages.
    modem.set_number(msisdn == "-" ? "" : msisdn);
    return kOk;
  }
  if (what == "stamp") {
    // Unescaped so that a stamp can hold a blank, written as \x20. As with the number, "-" gives
    // the empty value.
    auto stamp = unescape_bytes(c.word(2));
    if (c.word(2).empty() || !stamp) return error("stamp missing");
    modem.set_stamp(*stamp == "-" ? "" : *stamp);
    return kOk;
  }
  if (what == "power-cycle") {
    modem.power_cycle(c.now);
    return kOk;
  }
  if (what == "sent" || what == "attempts" || what == "transcript" || what == "stored")
    return reports(c, what);
  if (what == "clear") {
    modem.clear_sent();
    c.unit.port->clear_transcript();
    return kOk;
  }
  return error("unknown request " + what);
}

}  // namespace

// Lets numbers match in spite of their notation: "+49 171" and "49171" both give "49171". A prefix
// written as digits still counts, so "0049171" is different.
static std::string digits_of(std::string_view number) {
  std::string out;
  for (char c : number)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

void route_network_messages(std::vector<std::unique_ptr<Unit>>& units, Clock::time_point now) {
  for (auto& from : units) {
    for (auto& [to, sms] : from->modem.take_network_output()) {
      for (auto& unit : units) {
        const std::string& own = unit->modem.number();
        // The test for an empty number is needed because a destination without digits also reduces
        // to an empty string and would match. The loop goes on after a match, so modems that share
        // a number each get a copy, and a modem can send to itself.
        if (own.empty() || digits_of(own) != digits_of(to)) continue;
        unit->modem.deliver(sms, ArrivalRoute::direct, false, now);
      }
    }
  }
}

std::string handle_control_request(std::string_view line, std::vector<std::unique_ptr<Unit>>& units,
                                   Clock::time_point now) {
  auto request = parse_control_request(line);
  if (!request) return error("bad request");
  // Answered before the index is read, so a ping needs no modem.
  if (request->words[0] == "ping") return kOk;
  auto index = request->words.size() > 1 ? number(request->words[1]) : std::nullopt;
  // The negative test comes before the cast to an unsigned type. With two units, 0 and 1 are
  // accepted and 2 is refused.
  if (!index || *index < 0 || static_cast<size_t>(*index) >= units.size())
    return error("no such modem");
  return on_unit({*request, *units[static_cast<size_t>(*index)], now});
}

bool ControlServer::start(const std::string& appliance_path, EventLoop& loop,
                          std::vector<std::unique_ptr<Unit>>& units, std::string& err) {
  loop_ = &loop;
  units_ = &units;
  std::string path = root_path(appliance_path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path of exactly the array's size is refused too, because the copy below includes the
  // terminating zero.
  if (path.size() >= sizeof address.sun_path) {
    err = "control path too long: " + path;
    return false;
  }
  std::error_code ec;
  // With the error_code overload a failure does not throw; if the directory is missing afterwards,
  // bind fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A socket file left by a simulator that was killed is replaced; one that
  // a running simulator still answers on is not taken over.
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A successful connect proves that a process is listening. Otherwise the file is removed before
  // bind, which fails on a path that already exists.
  if (probe && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    err = "another simulator answers on " + path;
    return false;
  }
  ::unlink(path.c_str());
  listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 16) != 0) {
    err = "cannot bind the control socket " + path + ": " + std::strerror(errno);
    return false;
  }
  // Set once bind and listen have succeeded. The destructor removes the file at path_, so after a
  // failed start it leaves another simulator's socket file alone.
  path_ = path;
  // The callback captures this, so the server has to stay at the same address while the loop can
  // call it.
  loop.watch(listener_.get(), [this](int) { accept_one(); });
  return true;
}

ControlServer::~ControlServer() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void ControlServer::accept_one() {
  UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!fd) return;
  // The number is taken before fd is moved into the connection, as fd no longer holds it
  // afterwards.
  int raw = fd.get();
  connections_.push_back(std::make_unique<Connection>(Connection{std::move(fd), {}}));
  loop_->watch(raw, [this](int ready) { read_from(ready); });
}

void ControlServer::read_from(int fd) {
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [fd](const auto& c) { return c->fd.get() == fd; });
  if (it == connections_.end()) return;
  Connection& connection = **it;
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n > 0) connection.request.append(buffer, static_cast<size_t>(n));
  size_t end = connection.request.find('\n');
  bool complete = end != std::string::npos;
  // Waits for more while the client is still sending and the request is within the limit. End of
  // input, a read error or too many bytes without a newline fall through to the error answer.
  if (!complete && n > 0 && connection.request.size() <= kMaxRequest) return;
  // Just the first line is handled; bytes after its newline are dropped with the connection.
  std::string answer = complete ? handle_control_request(connection.request.substr(0, end), *units_,
                                                         Clock::now())
                                : error("request cut short or too long");
  // The answer goes out whole: the client reads until the connection ends.
  // A client that stops reading holds the simulator up for a bounded time.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Ten seconds apply to each write, not to the whole answer. When the time runs out without
  // progress, write fails and the loop below gives up on the rest.
  timeval bound{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  std::string_view rest = answer;
  while (!rest.empty()) {
    ssize_t w = ::write(fd, rest.data(), rest.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    // A write may take just part of the answer, so the next one continues where it stopped.
    rest.remove_prefix(static_cast<size_t>(w));
  }
  // Unwatched while the descriptor is still open: erasing the connection closes it, and the system
  // may give the same number to the next client. The connection reference is invalid after the
  // erase.
  loop_->unwatch(fd);
  connections_.erase(it);
}

}  // namespace smsgw::modemsim
