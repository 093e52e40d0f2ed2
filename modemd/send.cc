// Sending: one text to one number through the "AT+CMGS" dialogue, a job
// file worked through one number per call, direct message requests, parts
// left over while the SIM was away, and the loop-back message at start-up.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common-quillon/activity_log.h"
#include "modemd/charset.h"
#include "modemd/commands.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/peer_file.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "modemd/dialogue_text.h"
#include "modemd/modem.h"
#include "common-quillon/parsing.h"
#include "modemd/responses.h"
#include "common-quillon/root_path.h"

namespace modemd {
namespace {

void activity(const std::string& number, const char* action, const char* tag,
              std::string_view text) {
  std::string copy(text);
  activity_log(number.c_str(), action, tag, copy.data());
}

constexpr const char* kInternationalRefusal =
    "International messaging is disabled, message cannot be sent.";
constexpr const char* kTooLong = "Message is too long, message cannot be sent.";

// Keeps a leading "+" and every decimal digit.
void normalize_number(std::string& number) {
  std::string out;
  for (size_t i = 0; i < number.size(); ++i) {
    char c = number[i];
    if ((i == 0 && c == '+') || std::isdigit(static_cast<unsigned char>(c))) out.push_back(c);
  }
  number = out;
}

size_t digit_count(const std::string& number) {
  return number.empty() || number[0] != '+' ? number.size() : number.size() - 1;
}

// The job id of an api job's path: the number between its first and second "-".
uint32_t api_job_id(std::string_view path) {
  size_t first = path.find('-');
  if (first == std::string_view::npos) return 0;
  std::string piece(path.substr(first + 1, path.find('-', first + 1) - first - 1));
  return static_cast<uint32_t>(std::strtoul(piece.c_str(), nullptr, 10));
}

// Only job files the unit made, regular files where it makes them, are
// ever deleted for a job.
bool deletable_job_path(const std::string& path) {
  if (!smsgw::link::is_job_file_path(path) || contains(path, " ")) return false;
  struct stat st {};
  return lstat(smsgw::root_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// --- one message -------------------------------------------------------------

int Modem::sendsms(std::string& number, std::string_view text_in) {
  normalize_number(number);
  if (max_digits != 0 && digit_count(number) > static_cast<size_t>(max_digits)) {
    activity(number, "FAILED TO", "faillog", kInternationalRefusal);
    return 0;
  }
  if (digit_count(number) == 0) return 0;

  Submission sub{number, std::string(text_in), "AT+CMGS=" + number};
  std::string plus = mung_value("mung_outgoing_sms_plus");
  if (!plus.empty() && plus[0] != '+') lame_imitation_tr(sub.text.data(), '+', plus[0]);

  bool busy_before = port_use.busy;
  port_use.busy = true;
  int result = submit_with_retries(sub);
  port_use.busy = busy_before;
  return result;
}

// Up to three attempts, each the prompt step then the submit step. 1 sent,
// 0 failed, -1 the SIM went away. Every failure writes the number's
// "FAILED TO" line and counts it, whatever ended the attempts: a number
// is never finished unsent without a trace in the failure log.
int Modem::submit_with_retries(Submission& sub) {
  while (sub.retries < 3) {
    if (!sim.ready) return -1;
    // A reset in an earlier attempt put the modem back into its own set.
    if (charsets.active != charsets.current) send_charset_pair(charsets.current);
    int result = 0;
    Step step = prompt_step(sub, result);
    if (step == Step::kProceed) step = submit_step(sub, result);
    if (step == Step::kFinished) return result;
    if (step == Step::kProceed) break;  // sent
  }
  if (sub.retries == 3) return give_up(sub);  // the third attempt timed out
  return 1;
}

// "AT+CMGS=<number>" and its answer, up to the ">" prompt.
Modem::Step Modem::prompt_step(Submission& sub, int& result) {
  if (!port.write_line(sub.command)) {
    if (!port.hung_up()) return finish(result, fail(sub));
    // The device went away: wait for the modem to come back and try again.
    resetmodem();
    ++sub.retries;
    return Step::kRetry;
  }
  live(sub.command, "SEND");
  port.pause(1);

  std::string answer;
  int w = wait_answer(answer);
  if (w < 0) return finish(result, fail(sub));
  if (w == 1) return retry_after_timeout(sub);
  read_on(answer, [](const std::string& a) { return contains(a, ">") || contains(a, "ERROR"); });
  live(answer, "RECV");
  check_sim_status(answer);
  // A message that arrived just before the prompt is not to be lost.
  if (size_t cmt = answer.find("+CMT:"); cmt != std::string::npos)
    read_new_sms_buffer(std::string_view(answer).substr(cmt));
  if (!sim.ready) return finish(result, -1);
  if (!contains(answer, ">")) {
    if (++sub.retries == 3) return finish(result, give_up(sub));
    wait_for_any_CMT(30);
    return Step::kRetry;
  }
  return Step::kProceed;
}

// The text with its Ctrl-Z after the prompt, and the send result.
Modem::Step Modem::submit_step(Submission& sub, int& result) {
  std::string payload = charsets.current == 0 ? Iso2Pcc(sub.text) : sub.text;
  // Ctrl-Z ends the text and ESC cancels it: inside a text either would
  // make what follows a command of its own to the modem.
  for (char& c : payload)
    if (c == '\x1A' || c == '\x1B') c = ' ';
  payload.push_back('\x1A');
  if (!port.write_bytes(payload)) return finish(result, fail(sub));
  live(sub.text, "SEND");
  port.pause(1);

  std::string answer;
  int w = wait_answer(answer);
  if (w < 0) return finish(result, fail(sub));
  if (w == 1) return retry_after_timeout(sub);
  read_on(answer, [](const std::string& a) { return classify_send_result(a) != 0; });
  if (contains(answer, "+CMTI:")) handle_cmti(answer);
  size_t cmt = answer.find("+CMT:");
  if (cmt != std::string::npos) read_new_sms_buffer(std::string_view(answer).substr(cmt));
  live(answer, "RECV");
  if (check_response(answer) == 1) {
    ++counters.sent;
    activity(sub.number, "SENT TO", "sentlog", sub.text);
    ++counters.smsCount;
    return Step::kProceed;
  }
  if (++sub.retries == 3) return finish(result, give_up(sub));
  if (!sim.ready) return finish(result, -1);
  wait_for_any_CMT(30);
  return Step::kRetry;
}

Modem::Step Modem::finish(int& result, int value) {
  result = value;
  return Step::kFinished;
}

Modem::Step Modem::retry_after_timeout(Submission& sub) {
  resetmodem();
  ++sub.retries;
  wait_for_any_CMT(30);
  return Step::kRetry;
}

// The number's failure line and count; the result of a failed send.
int Modem::fail(const Submission& sub) {
  activity(sub.number, "FAILED TO", "faillog", sub.text);
  ++counters.failed;
  return 0;
}

// The last attempt failed: the failure is logged and the modem reset.
int Modem::give_up(const Submission& sub) {
  fail(sub);
  resetmodem();
  return 0;
}

// Waits for an answer as the dialogue does: 0 answer read, 1 timeout,
// -1 error.
int Modem::wait_answer(std::string& answer) {
  for (;;) {
    int r = port.wait(60);
    if (r == 0) return 1;
    if (r < 0) return -1;
    port.pause(1);
    answer = port.read_now(599);
    if (!answer.empty()) return 0;
    if (port.read_failed()) return -1;  // the port is gone (hang-up), not just quiet
  }
}

// Unsolicited output (a message arriving, an indication) may come on its
// own before the prompt or the result: the answer is read on for a few
// more chunks, each within the same wait, so that such a line is not taken
// for a failed attempt (which would send the command or the text again).
void Modem::read_on(std::string& answer, bool (*answered)(const std::string&)) {
  for (int more = 0; more < 4 && !answered(answer); ++more) {
    SimIndications wind = sim_indications(answer);
    if (wind.no_sim || wind.inactive) return;
    std::string piece;
    if (wait_answer(piece) != 0) return;
    answer += piece;
  }
}

// --- character sets ------------------------------------------------------------

void Modem::use_encoding(int encoding, SendSource source) {
  charsets.current = encoding;
  if (charsets.active == encoding) return;
  send_charset_pair(encoding);
  if (source == SendSource::kJob)
    change_charset_state(CharsetEvent::kSwitchedForJob);
  else if (source == SendSource::kPending && job.open)
    change_charset_state(CharsetEvent::kSwitchedForPendingOfJob);
  else
    change_charset_state(CharsetEvent::kSwitchedForDirect);
}

void Modem::switch_back_to_modem_charset() {
  send_charset_pair(charsets.own);
  change_charset_state(CharsetEvent::kBackToOwn);
  charsets.current = charsets.own;
}

void Modem::after_exchange() {
  if (port_use.sweep_deferred) {
    process_rec_unread();
    port_use.sweep_deferred = false;
  }
}

void Modem::update_api_status(int result) {
  if (!job.api) return;
  if (result == 0) {
    if (job.api_status == -1) job.api_status = 4;
    else if (job.api_status == 0) job.api_status = 1;
  } else {
    if (job.api_status == -1) job.api_status = 0;
    else if (job.api_status == 4) job.api_status = 1;
  }
}

// Sends parts first_part.. of text to number. Returns 1 when every part was
// tried, or -1 when the SIM went away (pending_sms then holds the rest).
// *last_result is the last sendsms result.
int Modem::send_parts(const std::string& number, const std::string& text, int encoding,
                      const PartPlan& parts, SendSource source, int first_part,
                      int* last_result) {
  if (parts.parts == 0) {  // too many parts to number
    activity(number, "FAILED TO", "faillog", kTooLong);
    ++counters.failed;
    *last_result = 0;
    update_api_status(0);
    return 1;
  }
  for (int k = first_part; k <= parts.parts; ++k) {
    use_encoding(encoding, source);
    std::string to = number;
    int r = sendsms(to, build_part(text, encoding, parts, k));
    *last_result = r;
    if (r == -1) {
      pending_sms = PendingSms{true, number, text, encoding, parts.spanned ? parts.parts : 1,
                               k, parts.part_size, job.id, source == SendSource::kJob};
      return -1;
    }
    if (source == SendSource::kJob) update_api_status(r);
  }
  return 1;
}

// --- job files -----------------------------------------------------------------

void Modem::drop_unreadable_job(const std::string& path, int err) {
  smsgw::diagnostic("fp == NULL - %d\n", err);
  smsgw::diagnostic("Closing - %s\n", path.c_str());
  if (deletable_job_path(path)) unlink(smsgw::root_path(path).c_str());
  queue.pop();
  remove_from_jobs_file(index, path);
  job.numbers_done = 0;
  peers.send_ld(smsgw::link::build_ld_job_done(index, 0, job.id));
  if (job.api) peers.send_msgcore(smsgw::link::build_api_job_result(job.id, 4));
  job.api_status = -1;
  job.api = false;
  job.remembered_name.clear();
}

// Opens the job at the head; false when it was dropped or must wait.
bool Modem::open_job() {
  JobNode& head = queue.head();
  job.remembered_name = head.name.substr(0, 127);
  std::string path = head.name;
  job.id = 0;  // web jobs carry no id
  if (path.rfind("api ", 0) == 0) {
    path = path.substr(4);
    job.id = api_job_id(path);
    job.api_status = -1;
    job.api = true;
  }
  if (path.rfind(kSignalPseudoJob, 0) == 0) {
    read_signal_strength();
    queue.pop();
    return false;
  }
  if (!sim.ready) return false;

  // A name that names no job file of the unit is not opened: a link, a
  // FIFO, a device or a file elsewhere is no job.
  std::optional<std::string> bytes;
  int err = ENOENT;
  if (smsgw::link::parse_job_name(head.name) && smsgw::link::is_job_file_path(path)) {
    auto read = smsgw::read_peer_file(path);
    if (read)
      bytes = std::move(*read);
    else
      err = read.error_code() ? read.error_code() : EINVAL;
  }
  smsgw::diagnostic("debug: %s: %s: Opened - %s - %d\n", "modemd/send", "send_new_sms",
               path.c_str(), bytes ? 1 : 0);
  auto file = bytes ? smsgw::link::parse_job_head(*bytes)
                   : smsgw::link::Parsed<smsgw::link::JobFile>::fail("not opened");
  if (!file) {
    drop_unreadable_job(path, bytes ? EINVAL : err);
    return false;
  }
  job.path = path;
  job.bytes = std::move(*bytes);
  job.encoding = file->encoding;
  charsets.current = file->encoding;
  sms_text_global = file->text;
  job.plan = plan_parts(file->encoding, file->text.size());
  job.numbers_done = 0;
  job.position = smsgw::link::first_number_offset(*file);
  if (head.resume_position > 0) job.position = static_cast<size_t>(head.resume_position);
  if (head.numbers_done > 0) job.numbers_done = head.numbers_done;
  job.open = true;
  return true;
}

void Modem::finish_job() {
  job.open = false;
  job.bytes.clear();
  sms_text_global.clear();
  if (charset_state_ == CharsetState::kJob) switch_back_to_modem_charset();
  peers.send_ld(smsgw::link::build_ld_job_done(index, 1, job.id));
  // The file goes before the job leaves the list: a driver killed between
  // the two finds a listed job without a file (dropped), never a file
  // without its list entry, which a job handed again would send anew.
  if (deletable_job_path(job.path)) unlink(smsgw::root_path(job.path).c_str());
  remove_from_jobs_file(index, job.path);
  job.remembered_name.clear();
  if (job.api) peers.send_msgcore(smsgw::link::build_api_job_result(job.id, job.api_status));
  job.api_status = -1;
  job.api = false;
  job.numbers_done = 0;
  write_resume_position(index, 0, "");
  smsgw::diagnostic("Closing - %s - %#x\n", job.path.c_str(), 0u);
  queue.pop();
}

void Modem::send_new_sms() {
  if (queue.empty()) return;
  if (!job.open && !open_job()) return;
  if (!sim.ready) return;

  std::optional<std::string> number = smsgw::link::number_record_at(job.bytes, job.position);
  if (!number) {
    finish_job();
    return;
  }
  job.position += smsgw::link::kNumberRecordSize;
  int last = 0;
  if (send_parts(*number, sms_text_global, job.encoding, job.plan, SendSource::kJob, 1, &last) == -1) {
    queue.head().resume_position = static_cast<int32_t>(job.position);
    return;
  }
  ++job.numbers_done;
  JobNode& head = queue.head();
  head.numbers_done = static_cast<int16_t>(job.numbers_done);
  head.resume_position = static_cast<int32_t>(job.position);
  write_resume_position(index, static_cast<long>(job.position), head.name);
  flush_port();
  after_exchange();
}

// --- direct messages and pending parts --------------------------------------------

void Modem::handle_direct_message(std::string_view datagram) {
  std::optional<DirectMessage> m = parse_direct_message(datagram);
  if (!m) {
    smsgw::diagnostic("debug: %s: %s: bad direct message request\n", "modemd/send",
                 "handle_direct_message");
    return;
  }
  // One record waits for the SIM at a time: a message that cannot take it
  // is reported unsent (-1) rather than pushing out what the record holds.
  if (pending_sms.in_use && sim.ready) complete_pending_sms();
  if (pending_sms.in_use) {
    peers.send_ld(smsgw::link::build_ld_job_done(index, -1, m->job_id));
    return;
  }
  // The message's id stands in for the job's while it is sent: a job under
  // way reports its own id when it ends.
  struct KeepJobId {
    uint32_t& id;
    uint32_t saved;
    ~KeepJobId() { id = saved; }
  } keep{job.id, job.id};
  job.id = m->job_id;
  PartPlan parts = plan_parts(m->encoding, m->length);
  if (!sim.ready) {
    pending_sms = PendingSms{true, m->number, m->text, m->encoding, parts.spanned ? parts.parts : 1,
                             1, parts.part_size, job.id, false};
    change_charset_state(CharsetEvent::kDirectParked);
    return;
  }
  int last = 0;
  if (send_parts(m->number, m->text, m->encoding, parts, SendSource::kDirect, 1, &last) == -1) {
    change_charset_state(CharsetEvent::kDirectParked);
    return;
  }
  peers.send_ld(smsgw::link::build_ld_job_done(index, last, job.id));
  after_exchange();
}

void Modem::complete_pending_sms() {
  PendingSms record = pending_sms;
  pending_sms = PendingSms{};
  PartPlan parts;
  parts.spanned = record.total > 1;
  parts.parts = record.total > 1 ? record.total : 1;
  parts.part_size = record.size;
  int last = 0;
  SendSource source = SendSource::kPending;
  if (send_parts(record.number, record.text, record.encoding, parts, source, record.next,
                 &last) == -1) {
    pending_sms.from_job = record.from_job;  // still waiting for the SIM
    pending_sms.job_id = record.job_id;
    return;
  }
  change_charset_state(CharsetEvent::kParkedDirectSent);
  if (!record.from_job) peers.send_ld(smsgw::link::build_ld_job_done(index, last, record.job_id));
}

void Modem::send_loopback_sms() {
  char value[64] = {};
  std::string path = "/var/config/mdm" + std::to_string(index) + "_initstrings";
  if (get_config_value(path.c_str(), "sim_number", value, sizeof value) != 0) return;
  std::string number = value;
  normalize_number(number);
  if (digit_count(number) == 0) return;
  if (charsets.own != 0) {
    charsets.current = 0;
    send_charset_pair(0);
    change_charset_state(CharsetEvent::kSwitchedForLoopBack);
  }
  charsets.current = 0;
  sendsms(number, "TIMESETTINGS_LOOP_BACK_MSG");
  if (charsets.own == 1 || charsets.own == 2) send_charset_pair(charsets.own);
  change_charset_state(CharsetEvent::kBackToOwn);
  charsets.current = charsets.own;
}

}  // namespace modemd
