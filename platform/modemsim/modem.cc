// The behaviour of one simulated modem.
#include "platform/modemsim/modem.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/modemsim/at_format.h"
#include "common-quillon/time_scale.h"

namespace smsgw::modemsim {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;
// A line may hold this many bytes; the 513th sets line_overflow_, and the whole line is answered
// ERROR at its CR without running any part of it.
constexpr size_t kMaxLine = 512;
// Bytes past this limit are still echoed but not kept, so a longer text is submitted cut to its
// first 1024 bytes.
constexpr size_t kMaxText = 1024;
// The oldest records go beyond this, so a long demo run stays small.
constexpr size_t kMaxRecords = 10000;

// The SMS errors the modems give.
constexpr int kCmsSimMissing = 310;
constexpr int kCmsBadTextParameter = 305;
constexpr int kCmsNotAllowed = 302;
constexpr int kCmsBadIndex = 321;
constexpr int kCmeSimMissing = 10;
constexpr int kCmeNotAllowed = 3;

// The numeric form is fixed here, whatever AT+CMEE says; cme() is the one that takes the setting
// into account.
std::string cms(int code) { return "+CMS ERROR: " + std::to_string(code); }

std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string join_ints(const std::vector<int>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
  return out;
}

// Turns a nominal duration into a real point in time through the time scale, so that boot times,
// delays and gaps shrink or stretch together.
Clock::time_point later(Clock::time_point now, std::chrono::milliseconds nominal) {
  return now + std::chrono::duration_cast<Clock::duration>(scaled(nominal));
}

}  // namespace

// The profile is kept by pointer and must outlive the modem. The dialogue starts as booting with
// no event scheduled, so input is thrown away until power_up() has been called and its boot event
// has run.
Modem::Modem(const Profile& profile, bool sim_in) : profile_(&profile), sim_in_(sim_in) {
  reset_settings();
}

// Shared by power-up, ATZ and AT&F. It leaves wind_mask_, the message store, the fault rules and
// the dialogue alone.
void Modem::reset_settings() {
  echo_ = true;
  cmee_ = 0;
  cmgf_ = 0;
  csdh_ = 0;
  wuss_ = 0;
  csms_ = 0;
  cscs_ = "PCCP437";
  // The list sizes set here are also the most parameters int_list() accepts. The second value
  // decides how messages arrive: at 0, deliver() stores them without any indication.
  cnmi_ = {0, 0, 0, 0, 0};
  // The fourth value is the data coding scheme that submit_text() applies to outgoing texts.
  csmp_ = {17, 167, 0, 0};
}

// Leaves out_ untouched, so an answer already written, such as the OK to AT+CFUN, still goes out.
// The store, the sent records, the faults and the silent flag survive as well.
void Modem::power_up(Clock::time_point now) {
  ++generation_;
  reset_settings();
  dialogue_ = Dialogue::booting;
  line_.clear();
  line_overflow_ = false;
  text_.clear();
  inside_.clear();
  pending_echo_.clear();
  ready_shown_ = false;
  // Events of the previous run must go, or a second power-up during a boot would finish that boot
  // twice.
  events_.clear();
  schedule(profile_->boot_time, now, [this](Clock::time_point t) { finish_boot(t); });
}

// Unlike AT+CFUN, this loses unwritten output: out_ is emptied here, and the flag has the caller
// drop the chunks it took earlier. The caller must act on the flag before it queues new output, or
// it would drop that too.
void Modem::power_cycle(Clock::time_point now) {
  out_.clear();
  drop_request_ = true;
  power_up(now);
}

bool Modem::take_drop_request() { return std::exchange(drop_request_, false); }

// Events are kept in the order they were scheduled, not by time; tick() and next_event() therefore
// search the whole list.
void Modem::schedule(std::chrono::milliseconds nominal, Clock::time_point now,
                     std::function<void(Clock::time_point)> action) {
  events_.push_back({later(now, nominal), std::move(action)});
}

// The SIM is looked at only now, so one inserted or removed during the boot is reported correctly.
// Bit 1 of the mask allows the SIM indications and bit 8 the ready indication; the default of 9
// has both (8 + 1).
void Modem::finish_boot(Clock::time_point now) {
  dialogue_ = Dialogue::command;
  if (!sim_in_) {
    if (wind_mask_ & 1) emit_unsolicited(framed("+WIND: 0"), false, now);
    return;
  }
  if (wind_mask_ & 1) emit_unsolicited(framed("+WIND: 1"), false, now);
  unsigned generation = generation_;
  // The ready indication follows in a second step, counted from the end of the boot. The
  // generation captured here keeps it from showing after a later power-up.
  schedule(profile_->sim_ready_time, now, [this, generation](Clock::time_point t) {
    if (generation == generation_) announce_ready(t);
  });
}

// Shows the indication at most once until a power-up or the removal of the SIM clears
// ready_shown_. If the mask hides it, the flag stays unset, so that wind() can still bring it out
// later.
void Modem::announce_ready(Clock::time_point now) {
  if (!sim_in_ || ready_shown_ || !(wind_mask_ & 8)) return;
  ready_shown_ = true;
  emit_unsolicited(framed("+WIND: 4"), false, now);
}

void Modem::tick(Clock::time_point now) {
  // An action may schedule further events; run what is due until none is.
  for (;;) {
    auto due = std::find_if(events_.begin(), events_.end(),
                            [now](const Event& e) { return e.at <= now; });
    if (due == events_.end()) return;
    // The action is moved out and its event erased before it runs, because it may schedule another
    // event; that can reallocate events_ and leave the iterator dangling.
    auto action = std::move(due->action);
    events_.erase(due);
    action(now);
  }
}

// Gives nothing when no event is pending; the caller may then wait for input without a timeout.
std::optional<Clock::time_point> Modem::next_event() const {
  std::optional<Clock::time_point> next;
  for (const auto& e : events_)
    if (!next || e.at < *next) next = e.at;
  return next;
}

std::vector<OutChunk> Modem::take_output() { return std::exchange(out_, {}); }

std::vector<std::pair<std::string, Sms>> Modem::take_network_output() {
  return std::exchange(network_out_, {});
}

// Output sent this way is due at once; the delay and the splitting apply only in send_answer().
void Modem::emit(std::string bytes, Clock::time_point now) {
  if (!bytes.empty()) out_.push_back({std::move(bytes), now});
}

// Text meant for the next answer is held in inside_ even while the modem is silent, since that
// check comes first. Otherwise silence discards it. The echo gathered so far goes out ahead of it,
// so the host sees the bytes in the order they arose.
void Modem::emit_unsolicited(std::string bytes, bool next_answer, Clock::time_point now) {
  if (next_answer) {
    inside_ += bytes;
    return;
  }
  if (silent_) return;
  flush_echo(now);
  emit(std::move(bytes), now);
}

// Echo is gathered in pending_echo_ and written as one chunk, not one per byte. It must be flushed
// before any other output to keep the order.
void Modem::flush_echo(Clock::time_point now) {
  if (!pending_echo_.empty()) emit(std::exchange(pending_echo_, {}), now);
}

void Modem::feed(std::string_view bytes, Clock::time_point now) {
  for (char c : bytes) {
    // Updated before any byte is skipped and kept between calls, so a CR at the end of one read
    // still claims the LF that opens the next.
    bool after_cr = std::exchange(last_cr_, c == '\r');
    // Checked for each byte, as a CR within the same input can start a reboot; the bytes after it
    // are then lost, not saved for later.
    if (silent_ || dialogue_ == Dialogue::booting) continue;
    // A line may end in CR LF: the LF belongs to the CR, whatever state the
    // CR left the modem in.
    if (c == '\n' && after_cr) continue;
    // The state is looked up anew for each byte: once the CR of AT+CMGS has run, the rest of the
    // same input is already message text.
    if (dialogue_ == Dialogue::text)
      text_byte(c, now);
    else
      command_byte(c, now);
  }
  flush_echo(now);
}

// The echo, CR included, is written before the line runs. The line that switches echo off is
// therefore still echoed itself.
void Modem::command_byte(char c, Clock::time_point now) {
  if (echo_) pending_echo_ += c;
  if (c == '\r') {
    flush_echo(now);
    std::string line = std::exchange(line_, {});
    if (std::exchange(line_overflow_, false)) {
      send_answer({{}, "ERROR", {}, {}}, now);  // the line did not fit
      return;
    }
    run_line(line, now);
    return;
  }
  if (c == 0x08) {
    // Takes back the last kept byte but does not clear line_overflow_; a line that was once too
    // long stays refused until its CR.
    if (!line_.empty()) line_.pop_back();
    return;
  }
  if (line_.size() < kMaxLine) line_ += c;
  else line_overflow_ = true;
}

// Ctrl-Z submits the text and ESC discards it without a sent record; neither is echoed. Backspace
// has no special meaning here and becomes part of the text.
void Modem::text_byte(char c, Clock::time_point now) {
  if (c == kCtrlZ) {
    flush_echo(now);
    dialogue_ = Dialogue::command;
    send_answer(submit_text(), now);
    return;
  }
  if (c == kEsc) {
    flush_echo(now);
    dialogue_ = Dialogue::command;
    text_.clear();
    send_answer({{}, "OK", {}, {}}, now);
    return;
  }
  if (echo_) pending_echo_ += c;
  if (text_.size() < kMaxText) text_ += c;
  // The CR stays in the text and brings a new prompt, while feed() drops an LF right after it:
  // "a", CR, LF, "b" is kept as "a", CR, "b".
  if (c == '\r') {
    flush_echo(now);
    send_answer({{}, {}, profile_->prompt, {}}, now);
  }
}

// A line that does not parse gets no answer at all. A fault is looked up once for the whole line,
// before anything runs, so a faulted line changes no setting and uses up one count even when it
// joins several commands.
void Modem::run_line(std::string_view line, Clock::time_point now) {
  auto command = parse_at_line(line);
  if (!command) return;
  if (auto fault = injected_fault(*command)) {
    send_answer({{}, *fault, {}, {}}, now);
    return;
  }
  std::vector<std::string> parts = split_command_line(line);
  if (parts.size() == 1) {
    send_answer(execute(*command, now), now);
    return;
  }
  // Joined commands run in order and share one final result; the first
  // that fails ends the line with its error.
  Answer joined{{}, "OK", {}, {}};
  std::vector<std::function<void(Clock::time_point)>> afters;
  for (const auto& part : parts) {
    auto each = parse_at_line(part);
    Answer answer = each ? execute(*each, now) : Answer{{}, "ERROR", {}, {}};
    // Follow-up actions are collected and run only after the shared answer is queued. Those of
    // commands that succeeded run even if a later one fails, and the settings they changed stay
    // changed.
    if (answer.after) afters.push_back(answer.after);
    if (answer.final_result != "OK") {
      // An empty final result, as a prompt has, counts as a failure in a joined line and becomes
      // ERROR. The info lines of the commands before it are kept.
      joined.final_result = answer.final_result.empty() ? "ERROR" : answer.final_result;
      dialogue_ = Dialogue::command;  // a prompt is no part of a joined line
      break;
    }
    joined.info.insert(joined.info.end(), answer.info.begin(), answer.info.end());
  }
  joined.after = [afters](Clock::time_point t) {
    for (const auto& after : afters) after(t);
  };
  send_answer(joined, now);
}

// The count from fail_next() is used up before any prefix rule is tried. Among the rules the first
// match wins. With a count of 2, a rule answers two lines, then stays in the list at 0 and is
// passed over; a negative count never runs down.
std::optional<std::string> Modem::injected_fault(const AtCommand& command) {
  if (fail_count_ > 0) {
    --fail_count_;
    return fail_answer_;
  }
  for (auto& rule : rules_) {
    if (!command.line.starts_with(rule.prefix) || rule.remaining == 0) continue;
    if (rule.remaining > 0) --rule.remaining;
    return rule.answer;
  }
  return std::nullopt;
}

// Held indications are released only with an answer that has a final result; a prompt goes out raw
// and leaves inside_ waiting.
void Modem::send_answer(const Answer& answer, Clock::time_point now) {
  std::string bytes;
  if (!answer.final_result.empty()) {
    std::string inside = std::exchange(inside_, {});
    if (!profile_->urc_inside.empty() && !answer.info.empty()) inside += framed(profile_->urc_inside);
    bytes = answer_bytes(answer.info, inside, answer.final_result);
  } else {
    bytes = answer.raw;
  }
  Clock::time_point due = later(now, delay_);
  if (split_bytes_ <= 0) {
    out_.push_back({std::move(bytes), due});
  } else {
    // The first piece is due after the delay and each further one a gap later. Ten bytes split by
    // 4 with a gap of 1500 ms give pieces of 4, 4 and 2 bytes at 0, 1500 and 3000 ms nominal.
    for (size_t pos = 0; pos < bytes.size(); pos += static_cast<size_t>(split_bytes_)) {
      out_.push_back({bytes.substr(pos, static_cast<size_t>(split_bytes_)), due});
      due = later(due, split_gap_);
    }
  }
  // Runs once the answer is in out_, so that what the action writes comes behind it. It gets the
  // current time, not the delayed one.
  if (answer.after) answer.after(now);
}

// The first reason to fail wins: no SIM, then a refused number, then excess length. The SIM is
// checked again although cmgs() did so, because it can be removed while the text is being typed.
Modem::Answer Modem::submit_text() {
  int dcs = csmp_.size() > 3 ? csmp_[3] : 0;
  SentRecord record{text_to_, dcs, cscs_, 0, std::exchange(text_, {}), "OK"};
  if (!sim_in_) record.result = cms(kCmsSimMissing);
  // A refusal for "*" applies to every destination.
  for (const auto& refusal : refusals_)
    if (record.result == "OK" && (refusal.number == "*" || refusal.number == text_to_))
      record.result = cms(refusal.code);
  if (record.result == "OK" && message_length(record.text, dcs, cscs_) > message_limit(dcs))
    record.result = cms(kCmsBadTextParameter);
  if (sent_.size() >= kMaxRecords) sent_.erase(sent_.begin());
  // Failed texts are recorded too, but they use up no message reference and never reach
  // network_out_.
  if (record.result != "OK") {
    std::string result = record.result;
    sent_.push_back(std::move(record));
    return {{}, result, {}, {}};
  }
  // The reference counts from 1 for the first text, and 255 is followed by 0. A power-up does not
  // reset it.
  mr_ = (mr_ + 1) % 256;
  record.mr = mr_;
  Sms carried;
  carried.oa = number_.empty() ? "0000" : number_;
  carried.dcs = dcs;
  carried.text = stored_text(record.text, dcs, cscs_);
  network_out_.emplace_back(record.to, std::move(carried));
  sent_.push_back(std::move(record));
  return {{"+CMGS: " + std::to_string(mr_)}, "OK", {}, {}};
}

std::string Modem::cme(int code) const { return cme_error(cmee_, code); }

// The extended commands by name. A command without a row is answered ERROR,
// as the modems do.
Modem::Answer Modem::execute(const AtCommand& c, Clock::time_point now) {
  using Handler = Answer (*)(Modem&, const AtCommand&, Clock::time_point);
  using T = Clock::time_point;
  // The handlers are plain function pointers, which only lambdas without captures convert to; that
  // is why the modem is passed as an argument.
  struct Row {
    std::string_view name;
    Handler handler;
  };
  static const Row table[] = {
      {"+CMEE", [](Modem& m, const AtCommand& c, T) { return m.setting(c, m.cmee_, 0, 2); }},
      {"+CMGF", [](Modem& m, const AtCommand& c, T) { return m.setting(c, m.cmgf_, 0, 1); }},
      {"+CSDH", [](Modem& m, const AtCommand& c, T) { return m.setting(c, m.csdh_, 0, 1); }},
      {"+WUSS", [](Modem& m, const AtCommand& c, T) { return m.setting(c, m.wuss_, 0, 1); }},
      {"+CSMS", [](Modem& m, const AtCommand& c, T) { return m.csms(c); }},
      {"+WIND", [](Modem& m, const AtCommand& c, T t) { return m.wind(c, t); }},
      {"+CNMI", [](Modem& m, const AtCommand& c, T) {
         return m.int_list(c, m.cnmi_, "+CNMI: (0-3),(0-3),(0-3),(0-2),(0-1)");
       }},
      {"+CSMP", [](Modem& m, const AtCommand& c, T) {
         return m.int_list(c, m.csmp_, "+CSMP: (0-255),(0-255),(0-255),(0-255)");
       }},
      {"+CSCS", [](Modem& m, const AtCommand& c, T) { return m.cscs(c); }},
      {"+CMGS", [](Modem& m, const AtCommand& c, T) { return m.cmgs(c); }},
      {"+CMGR", [](Modem& m, const AtCommand& c, T) { return m.cmgr(c); }},
      {"+CMGL", [](Modem& m, const AtCommand& c, T) { return m.cmgl(c); }},
      {"+CMGD", [](Modem& m, const AtCommand& c, T) { return m.cmgd(c); }},
      {"+CPIN", [](Modem& m, const AtCommand& c, T) { return m.cpin(c); }},
      {"+CFUN", [](Modem& m, const AtCommand& c, T) { return m.cfun(c); }},
      {"+CSQ", [](Modem& m, const AtCommand& c, T) { return m.csq(c); }},
      {"+CREG", [](Modem& m, const AtCommand& c, T) { return m.network_query(c); }},
      {"+CSCA", [](Modem& m, const AtCommand& c, T) { return m.network_query(c); }},
      {"+CPMS", [](Modem& m, const AtCommand& c, T) { return m.network_query(c); }},
      {"+CGMI", [](Modem& m, const AtCommand& c, T) { return m.identity(c); }},
      {"+CGMM", [](Modem& m, const AtCommand& c, T) { return m.identity(c); }},
      {"+CGMR", [](Modem& m, const AtCommand& c, T) { return m.identity(c); }},
      {"+CGSN", [](Modem& m, const AtCommand& c, T) { return m.identity(c); }},
      {"+IFC", [](Modem&, const AtCommand&, T) { return Answer{{}, "OK", {}, {}}; }},
      {"+IPR", [](Modem&, const AtCommand&, T) { return Answer{{}, "OK", {}, {}}; }},
      {"+ICF", [](Modem&, const AtCommand&, T) { return Answer{{}, "OK", {}, {}}; }},
  };
  const std::string& n = c.name;
  // The bare AT, one-letter commands and the "&" commands go to basic(); other names must match a
  // row exactly.
  if (n.empty() || n.size() == 1 || n.front() == '&') return basic(c, now);
  for (const auto& row : table)
    if (row.name == n) return row.handler(*this, c, now);
  return {{}, "ERROR", {}, {}};
}

// Lets setting() check and store the value, then replaces the info lines, as this command reports
// extra fields: a read at value 0 gives "+CSMS: 0,1,1,1".
Modem::Answer Modem::csms(const AtCommand& c) {
  Answer a = setting(c, csms_, 0, 1);
  if (c.kind == AtKind::set && a.final_result == "OK") a.info = {"+CSMS: 1,1,1"};
  if (c.kind == AtKind::read) a.info = {"+CSMS: " + std::to_string(csms_) + ",1,1,1"};
  return a;
}

Modem::Answer Modem::csq(const AtCommand& c) {
  if (c.kind == AtKind::test) return {{"+CSQ: (0-31,99),(0-7,99)"}, "OK", {}, {}};
  return {{"+CSQ: " + std::to_string(rssi_) + "," + std::to_string(ber_)}, "OK", {}, {}};
}

// Forms other than the read are accepted with OK and change nothing; a service centre number set
// by the host, for example, is not kept. Only the store query needs a SIM.
Modem::Answer Modem::network_query(const AtCommand& c) {
  if (c.kind != AtKind::read) return {{}, "OK", {}, {}};
  if (c.name == "+CREG") return {{sim_in_ ? "+CREG: 0,1" : "+CREG: 0,0"}, "OK", {}, {}};
  if (c.name == "+CSCA") return {{"+CSCA: \"" + profile_->sca + "\",145"}, "OK", {}, {}};
  if (!sim_in_) return {{}, cms(kCmsSimMissing), {}, {}};
  std::string used = std::to_string(store_.count()) + "," + std::to_string(SmsStore::kPlaces);
  return {{"+CPMS: \"SM\"," + used + ",\"SM\"," + used + ",\"SM\"," + used}, "OK", {}, {}};
}

Modem::Answer Modem::basic(const AtCommand& c, Clock::time_point) {
  const std::string& n = c.name;
  if (n.empty()) return {{}, "OK", {}, {}};
  if (n == "E") {
    // ATE without a number means ATE0.
    if (c.args.empty() || c.args == "0") echo_ = false;
    else if (c.args == "1") echo_ = true;
    else return {{}, "ERROR", {}, {}};
    return {{}, "OK", {}, {}};
  }
  if (n == "Z" || n == "&F") {
    reset_settings();
    return {{}, "OK", {}, {}};
  }
  if (n == "I") {
    if (c.args == "3") return {{profile_->revision}, "OK", {}, {}};
    return {{profile_->manufacturer, profile_->model}, "OK", {}, {}};
  }
  if (n == "V" || n == "Q" || n == "X" || n == "&C" || n == "&D" || n == "&W" || n == "&K")
    return {{}, "OK", {}, {}};
  return {{}, "ERROR", {}, {}};
}

// The value is a reference to the member behind the command and is written only after the range
// check, both ends included; a refused value leaves the old one in force.
Modem::Answer Modem::setting(const AtCommand& c, int& value, int low, int high) {
  switch (c.kind) {
    case AtKind::read: return {{c.name + ": " + std::to_string(value)}, "OK", {}, {}};
    case AtKind::test:
      return {{c.name + ": (" + std::to_string(low) + "-" + std::to_string(high) + ")"}, "OK", {}, {}};
    case AtKind::set: {
      auto v = arg_int(c.args);
      if (!v || *v < low || *v > high) return {{}, cme(kCmeNotAllowed), {}, {}};
      value = *v;
      return {{}, "OK", {}, {}};
    }
    default: return {{}, "ERROR", {}, {}};
  }
}

Modem::Answer Modem::int_list(const AtCommand& c, std::vector<int>& values, std::string_view test) {
  switch (c.kind) {
    case AtKind::read: return {{c.name + ": " + join_ints(values)}, "OK", {}, {}};
    case AtKind::test: return {{std::string(test)}, "OK", {}, {}};
    case AtKind::set: {
      auto args = split_args(c.args);
      if (args.empty() || args.size() > values.size()) return {{}, cme(kCmeNotAllowed), {}, {}};
      // The new values are built in a copy, so one bad parameter leaves the whole list as it was.
      // Empty or missing parameters keep their value: from 0,0,0,0,0 the arguments "2,1" give
      // 2,1,0,0,0.
      std::vector<int> next = values;
      for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].empty()) continue;
        auto v = arg_int(args[i]);
        if (!v || *v < 0 || *v > 255) return {{}, cme(kCmeNotAllowed), {}, {}};
        next[i] = *v;
      }
      values = next;
      return {{}, "OK", {}, {}};
    }
    default: return {{}, "ERROR", {}, {}};
  }
}

// The mask outlives resets and power-ups, so a value set now also governs the indications of the
// next boot.
Modem::Answer Modem::wind(const AtCommand& c, Clock::time_point) {
  if (c.kind == AtKind::read) return {{"+WIND: " + std::to_string(wind_mask_)}, "OK", {}, {}};
  if (c.kind == AtKind::test) return {{"+WIND: (0-4095)"}, "OK", {}, {}};
  if (c.kind != AtKind::set) return {{}, "ERROR", {}, {}};
  auto v = arg_int(c.args);
  if (!v || *v < 0 || *v > 4095) return {{}, cme(kCmeNotAllowed), {}, {}};
  wind_mask_ = *v;
  // A modem that is ready but had the indication masked shows it once it
  // is asked for (not while it is still on its way to ready).
  return {{}, "OK", {}, [this](Clock::time_point t) {
            if (events_.empty()) announce_ready(t);
          }};
}

Modem::Answer Modem::cscs(const AtCommand& c) {
  if (c.kind == AtKind::read) return {{"+CSCS: \"" + cscs_ + "\""}, "OK", {}, {}};
  if (c.kind == AtKind::test)
    return {{"+CSCS: (\"GSM\",\"PCCP437\",\"HEX\",\"UCS2\",\"IRA\",\"8859-1\")"}, "OK", {}, {}};
  std::string set = upper(unquote(c.args));
  if (c.kind != AtKind::set || !known_charset(set)) return {{}, cme(kCmeNotAllowed), {}, {}};
  cscs_ = set;
  return {{}, "OK", {}, {}};
}

// Checks the SIM, text mode and destination in that order. On success the answer has no final
// result, only the prompt; the real result comes from submit_text() after Ctrl-Z.
Modem::Answer Modem::cmgs(const AtCommand& c) {
  if (c.kind == AtKind::test) return {{}, "OK", {}, {}};
  if (c.kind != AtKind::set) return {{}, cms(kCmsBadTextParameter), {}, {}};
  if (!sim_in_) return {{}, cms(kCmsSimMissing), {}, {}};
  if (cmgf_ != 1) return {{}, cms(kCmsNotAllowed), {}, {}};
  auto args = split_args(c.args);
  std::string to = args.empty() ? "" : unquote(args[0]);
  if (to.empty()) return {{}, cms(kCmsBadTextParameter), {}, {}};
  text_to_ = to;
  text_.clear();
  dialogue_ = Dialogue::text;
  return {{}, {}, profile_->prompt, {}};
}

Modem::Answer Modem::cmgr(const AtCommand& c) {
  if (c.kind == AtKind::test) return {{}, "OK", {}, {}};
  if (!sim_in_) return {{}, cms(kCmsSimMissing), {}, {}};
  auto index = arg_int(c.args);
  Sms* sms = index ? store_.find(*index) : nullptr;
  if (!sms) return {{}, cms(kCmsBadIndex), {}, {}};
  // The header must be built before the message is marked as read, or its first reading would
  // already show it as read.
  std::string header = "+CMGR: \"" + std::string(stat_text(*sms)) + "\"," +
                       message_fields(*sms, *profile_, HeaderKind::cmgr, csdh_ == 1, cscs_);
  sms->read = true;
  return {{header, render_text(sms->text, sms->dcs, cscs_)}, "OK", {}, {}};
}

Modem::Answer Modem::cmgl(const AtCommand& c) {
  if (c.kind == AtKind::test)
    return {{"+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")"}, "OK", {}, {}};
  if (!sim_in_) return {{}, cms(kCmsSimMissing), {}, {}};
  std::string which = c.args.empty() ? "REC UNREAD" : upper(unquote(c.args));
  StatFilter filter;
  // Without an argument the unread messages are listed. The "STO" kinds are valid but give an
  // empty list.
  if (which == "REC UNREAD" || which == "0") filter = StatFilter::unread;
  else if (which == "REC READ" || which == "1") filter = StatFilter::read;
  else if (which == "ALL" || which == "4") filter = StatFilter::all;
  else if (which == "STO UNSENT" || which == "STO SENT" || which == "2" || which == "3")
    return {{}, "OK", {}, {}};
  else return {{}, cms(kCmsBadTextParameter), {}, {}};
  std::vector<std::string> lines;
  for (int index : store_.indexes(filter)) {
    Sms* sms = store_.find(index);
    lines.push_back("+CMGL: " + std::to_string(index) + ",\"" + std::string(stat_text(*sms)) + "\"," +
                    message_fields(*sms, *profile_, HeaderKind::cmgl, csdh_ == 1, cscs_));
    lines.push_back(render_text(sms->text, sms->dcs, cscs_));
    sms->read = true;
  }
  return {lines, "OK", {}, {}};
}

Modem::Answer Modem::cmgd(const AtCommand& c) {
  if (c.kind == AtKind::test) return {{"+CMGD: (1-30),(0-4)"}, "OK", {}, {}};
  if (c.kind != AtKind::set) return {{}, cms(kCmsBadTextParameter), {}, {}};
  if (!sim_in_) return {{}, cms(kCmsSimMissing), {}, {}};
  auto args = split_args(c.args);
  int flag = 0;
  if (args.size() > 1) {
    auto f = arg_int(args[1]);
    if (!f || *f < 0 || *f > 4) return {{}, cms(kCmsBadTextParameter), {}, {}};
    flag = *f;
  }
  // A flag above 0 decides alone and the index is not even parsed: "1,4" erases by flag 4. With
  // flag 0 or none, the index must name a stored message.
  if (flag > 0) {
    store_.erase_by_flag(flag);
    return {{}, "OK", {}, {}};
  }
  auto index = args.empty() ? std::nullopt : arg_int(args[0]);
  if (!index || !store_.erase(*index)) return {{}, cms(kCmsBadIndex), {}, {}};
  return {{}, "OK", {}, {}};
}

Modem::Answer Modem::cpin(const AtCommand& c) {
  if (c.kind != AtKind::read) return {{}, cme(kCmeNotAllowed), {}, {}};
  if (!sim_in_) return {{}, cme(kCmeSimMissing), {}, {}};
  // Such a profile sends the line without a final OK. As the final result is empty, the same
  // command counts as failed in a joined line.
  if (!profile_->cpin_ok) return {{}, {}, framed("+CPIN: READY"), {}};
  return {{"+CPIN: READY"}, "OK", {}, {}};
}

// Uses power_up() rather than power_cycle(), which would throw away the OK before the host could
// read it.
Modem::Answer Modem::cfun(const AtCommand& c) {
  if (c.kind == AtKind::read) return {{"+CFUN: 1"}, "OK", {}, {}};
  if (c.kind == AtKind::test) return {{"+CFUN: (0-1)"}, "OK", {}, {}};
  auto v = c.kind == AtKind::set ? arg_int(c.args) : std::nullopt;
  if (!v || (*v != 0 && *v != 1)) return {{}, cme(kCmeNotAllowed), {}, {}};
  // The unit follows both with a power cycle of the modem: it restarts
  // once its OK is out.
  return {{}, "OK", {}, [this](Clock::time_point t) { power_up(t); }};
}

Modem::Answer Modem::identity(const AtCommand& c) {
  if (c.kind == AtKind::test) return {{}, "OK", {}, {}};
  if (c.name == "+CGMI") return {{profile_->manufacturer}, "OK", {}, {}};
  if (c.name == "+CGMM") return {{profile_->model}, "OK", {}, {}};
  if (c.name == "+CGMR") return {{profile_->revision}, "OK", {}, {}};
  return {{profile_->imei}, "OK", {}, {}};
}

// A message is shown directly only if the route asks for it, the second CNMI value is 2 or 3, and
// the modem is neither silent nor booting. Otherwise it goes to the store, so a silent or booting
// modem does not lose it unless the store is full.
Modem::DeliverResult Modem::deliver(Sms sms, ArrivalRoute how, bool next_answer, Clock::time_point now) {
  if (!sim_in_) return {0, "no SIM"};
  if (sms.sca.empty()) sms.sca = profile_->sca;
  if (sms.scts.empty()) sms.scts = stamp_.empty() ? current_timestamp(profile_->zone) : stamp_;
  int mt = cnmi_.size() > 1 ? cnmi_[1] : 0;
  bool direct = how == ArrivalRoute::direct && (mt == 2 || mt == 3) && !silent_ &&
                dialogue_ != Dialogue::booting;
  if (direct) {
    emit_unsolicited(cmt_bytes(sms, *profile_, csdh_ == 1, cscs_), next_answer, now);
    return {};
  }
  auto index = store_.store(std::move(sms));
  if (!index) return {0, "store full"};
  // The quiet route stores without telling the host. With CNMI value 2 a message on the stored
  // route is still announced by its index.
  bool announce = how != ArrivalRoute::quiet && mt >= 1 && dialogue_ != Dialogue::booting;
  if (announce) emit_unsolicited(framed("+CMTI: \"SM\"," + std::to_string(*index)), next_answer, now);
  return {*index, {}};
}

// Differs from emit_unsolicited() in ignoring the silent flag: injected bytes go out even when the
// modem says nothing by itself.
void Modem::inject(std::string bytes, bool next_answer, Clock::time_point now) {
  if (next_answer) {
    inside_ += bytes;
    return;
  }
  flush_echo(now);
  emit(std::move(bytes), now);
}

void Modem::remove_sim(Clock::time_point now) {
  if (!sim_in_) return;
  sim_in_ = false;
  // Cleared so that a SIM put back later can announce itself again. A ready event still pending
  // does no harm, as announce_ready() checks for the SIM.
  ready_shown_ = false;
  if (dialogue_ == Dialogue::booting || !(wind_mask_ & 1)) return;
  if (profile_->rack_events) emit_unsolicited(framed("+WIND: 13"), false, now);
  emit_unsolicited(framed("+WIND: 0"), false, now);
}

void Modem::insert_sim(Clock::time_point now) {
  if (sim_in_) return;
  sim_in_ = true;
  // During the boot nothing needs scheduling, since finish_boot() will find the SIM in place.
  if (dialogue_ == Dialogue::booting) return;
  if (wind_mask_ & 1) {
    if (profile_->rack_events) emit_unsolicited(framed("+WIND: 13"), false, now);
    emit_unsolicited(framed("+WIND: 1"), false, now);
  }
  unsigned generation = generation_;
  schedule(profile_->sim_ready_time, now, [this, generation](Clock::time_point t) {
    if (generation == generation_) announce_ready(t);
  });
}

// Replaces what is left of an earlier call; a negative count means none here, not "always" as in
// fail_command().
void Modem::fail_next(int count, std::string answer) {
  fail_count_ = std::max(0, count);
  fail_answer_ = std::move(answer);
}

// Keeps one rule per prefix: the old one goes first, so a new count starts afresh and the rule
// moves to the end of the search order.
void Modem::fail_command(std::string prefix, int count, std::string answer) {
  prefix = upper(prefix);
  std::erase_if(rules_, [&](const FaultRule& r) { return r.prefix == prefix; });
  if (count != 0) rules_.push_back({std::move(prefix), count, std::move(answer)});
}

// Dropping the old entry first keeps one code per number. It must happen before number is moved
// from.
void Modem::refuse(std::string number, int code) {
  accept(number);
  refusals_.push_back({std::move(number), code});
}

// Removes only the exact entry; accepting one number does not exempt it from a refusal of "*".
void Modem::accept(std::string_view number) {
  std::erase_if(refusals_, [&](const Refusal& r) { return r.number == number; });
}

// Zero or less turns splitting off, and answers go out in one piece.
void Modem::set_split(int bytes, std::chrono::milliseconds gap) {
  split_bytes_ = std::max(0, bytes);
  split_gap_ = gap;
}

void Modem::set_signal(int rssi, int ber) {
  rssi_ = rssi;
  ber_ = ber;
}

// An unset number is shown as "-", so that the field is not left blank.
std::string Modem::status_line() const {
  std::string_view state = dialogue_ == Dialogue::command ? "command"
                           : dialogue_ == Dialogue::text  ? "text"
                                                          : "booting";
  return "state=" + std::string(state) + " sim=" + (sim_in_ ? "in" : "out") +
         " echo=" + (echo_ ? "1" : "0") + " cscs=" + cscs_ + " cmgf=" + std::to_string(cmgf_) +
         " csdh=" + std::to_string(csdh_) + " cnmi=" + join_ints(cnmi_) +
         " wind=" + std::to_string(wind_mask_) + " csmp=" + join_ints(csmp_) +
         " profile=" + profile_->name + " stored=" + std::to_string(store_.count()) +
         " silent=" + (silent_ ? "1" : "0") + " number=" + (number_.empty() ? "-" : number_);
}

}  // namespace smsgw::modemsim
