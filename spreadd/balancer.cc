// The passes of the load balancer.
#include "spreadd/balancer.h"

#include <chrono>
#include <ctime>

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/link/dispatched_jobs.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/parsing.h"
#include "common-quillon/peer_file.h"
#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"
#include "spreadd/hand_back.h"
#include "spreadd/job_in_hand.h"
#include "spreadd/lb_config.h"
#include "spreadd/lb_log.h"
#include "spreadd/master_load.h"
#include "spreadd/slave_exchange.h"
#include "spreadd/status_files.h"

namespace spreadd {

namespace link = smsgw::link;

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_reload = 0;

namespace {

// The job of a file, a last number record cut short left out.
link::Parsed<link::JobFile> parse_job(std::string_view bytes) {
  auto job = link::parse_job_file(bytes);
  if (job || bytes.size() < link::kJobHeaderSize) return job;
  uint32_t length = link::read_int<uint32_t>(bytes, 8);
  size_t numbers_start = link::kJobHeaderSize + length;
  if (length > bytes.size() || numbers_start > bytes.size()) return job;
  size_t whole = (bytes.size() - numbers_start) / link::kNumberRecordSize;
  return link::parse_job_file(bytes.substr(0, numbers_start + whole * link::kNumberRecordSize));
}

}  // namespace

Balancer::Balancer(LoadTable table, int modem_count, smsgw::UniqueFd socket,
                   std::optional<link::SharedMemory> busy_flags)
    : table_(std::move(table)),
      modem_count_(modem_count),
      socket_(std::move(socket)),
      busy_flags_(std::move(busy_flags)) {
  // The loopback's "port unreachable" for a message to msgcore is kept on
  // the socket, so that a report msgcore never got is known.
  (void)smsgw::keep_send_errors(socket_.get());
}

bool Balancer::pause(int seconds) {
  if (g_stop) return false;
  return smsgw::scaled_sleep(smsgw::seconds(seconds));
}

int Balancer::ready_modems() const {
  if (!busy_flags_) return 0;
  auto bytes = std::string_view(reinterpret_cast<const char*>(busy_flags_->data()),
                                busy_flags_->size());
  return count_ready_modems(bytes.substr(0, static_cast<size_t>(modem_count_)));
}

std::string Balancer::take_report(bool request) {
  if (!unreported_) return link::build_lb_ok();
  if (!outcome_) settle_outcome();
  if (outcome_->code == link::lb_outcome::kOneSlaveSeveralRequests ||
      outcome_->code == link::lb_outcome::kSeveralSlaves)
    (void)smsgw::replace_file(link::kSlaveIdInfoPath, link::build_slave_id_info(slave_ids_));
  std::string text = link::build_lb_ok_report(request, message_id_, *outcome_);
  // Gone before the message goes: a successor never reports it twice (a
  // second report would complete the record of msgcore's next job). Numbers
  // on their way back stay kept until msgcore has them.
  JobInHand back;
  back.hand_back = hand_back_;
  if (hand_back_.empty() || !smsgw::replace_file(kJobInHandPath, build_job_in_hand(back)))
    (void)smsgw::remove_file(kJobInHandPath);
  unreported_ = false;
  message_id_ = 0;
  outcome_.reset();
  slave_ids_.clear();
  shares_ = JobShares{};
  return text;
}

void Balancer::settle_outcome() {
  outcome_ = job_outcome(table_, shares_);
  slave_ids_ = slave_id_lines(table_, shares_);
}

void Balancer::keep_in_hand(const link::LbJobReply& job, bool sent) {
  JobInHand record;
  record.sent = sent;
  record.answer = link::build_lb_job_reply(job.path, job.api);
  if (sent) {
    record.message_id = message_id_;
    record.outcome = *outcome_;
    record.slave_ids = slave_ids_;
    record.hand_back = hand_back_;
  }
  if (!smsgw::replace_file(kJobInHandPath, build_job_in_hand(record)))
    lb_debug("Cannot keep the job in hand in " + std::string(kJobInHandPath) + "\n");
}

void Balancer::take_over_job_in_hand() {
  auto text = smsgw::read_file(kJobInHandPath);
  if (!text) return;
  auto record = parse_job_in_hand(*text);
  if (!record) {
    lb_debug("Unreadable job in hand left by an earlier run; dropped\n");
    (void)smsgw::remove_file(kJobInHandPath);
    return;
  }
  hand_back_ = record->hand_back;
  if (record->answer.empty()) {
    settle_hand_back();  // the outcome went out: only the numbers are owed
    return;
  }
  auto job = link::parse_lb_job_reply(record->answer);
  if (!record->sent) {
    lb_debug("Job in hand left by an earlier run, sent again: " + job->path + "\n");
    handle_job(*job, lb_get_next_slave(table_, kSlaveCount, false, ::time(nullptr)));
    return;
  }
  // It went out: its outcome goes with the first message to msgcore.
  unreported_ = true;
  message_id_ = record->message_id;
  outcome_ = record->outcome;
  slave_ids_ = record->slave_ids;
  if (link::is_job_file_path(job->path)) (void)smsgw::remove_file(job->path);
  hand_back();
}

bool Balancer::send_to_msgcore(const std::string& text) {
  if (!smsgw::udp_send_to(socket_.get(), link::kMsgcoreLoadBalancerPort, text)) return false;
  if (!smsgw::found_no_listener(socket_.get(), text)) return true;
  lb_debug("msgcore is not there: the message went to no one\n");
  return false;
}

bool Balancer::report(bool request) {
  if (!unreported_) return send_to_msgcore(take_report(request));
  // What take_report gives up, kept until the message is known to have gone.
  const uint32_t message_id = message_id_;
  const JobShares shares = shares_;
  if (!outcome_) settle_outcome();
  const link::LbOutcome outcome = *outcome_;
  const std::vector<link::SlaveIds> slave_ids = slave_ids_;
  const auto record = smsgw::read_file(kJobInHandPath);
  if (send_to_msgcore(take_report(request))) return true;
  unreported_ = true;
  message_id_ = message_id;
  shares_ = shares;
  outcome_ = outcome;
  slave_ids_ = slave_ids;
  if (record) (void)smsgw::replace_file(kJobInHandPath, *record);
  return false;
}

std::optional<std::string> Balancer::await_msgcore_reply(int seconds, bool until_stop) {
  auto deadline = std::chrono::steady_clock::now() + smsgw::scaled(smsgw::seconds(seconds));
  while (!(until_stop && g_stop)) {
    auto left = std::chrono::duration_cast<smsgw::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // wait_readable scales its argument: hand it the nominal rest.
    auto nominal = smsgw::microseconds(static_cast<long long>(left.count() / smsgw::time_scale()));
    if (!smsgw::wait_readable(socket_.get(), nominal)) continue;
    auto d = receive_waiting();
    if (d && !stale_answer(d->bytes)) return d->bytes;
  }
  return std::nullopt;
}

bool Balancer::stale_answer(const std::string& reply) const {
  auto job = link::parse_lb_job_reply(reply);
  if (!job || job->no_jobs || job->path != finished_path_ || smsgw::file_exists(job->path))
    return false;
  lb_debug("msgcore named the job finished last again; answer dropped: " + job->path + "\n");
  return true;
}

std::optional<smsgw::Datagram> Balancer::receive_waiting() {
  (void)smsgw::found_no_listener(socket_.get());
  if (!smsgw::wait_readable(socket_.get(), smsgw::microseconds(0))) return std::nullopt;
  return smsgw::receive_datagram(socket_.get(), link::kLoadBalancerReadSize);
}

void Balancer::drain_stale_answers() {
  while (auto d = receive_waiting()) {
    lb_debug("Late answer from msgcore dropped: " +
             std::string(link::unpad(d->bytes)) + "\n");
  }
}

void Balancer::run_pass() {
  if (reply_owed_) {
    await_owed_reply();
    return;
  }
  // Numbers that could not go back while msgcore was away go first.
  if (!hand_back_.empty()) {
    hand_back();
    if (!hand_back_.empty()) (void)pause(2);
    return;
  }
  bool first = first_pass_;
  first_pass_ = false;
  int ready = first ? modem_count_ : ready_modems();
  auto stats = smsgw::read_file(kJobStatsFilePath);
  auto in_hand = smsgw::read_file(link::kDispatchedJobsPath);
  int load = master_load(get_file_size(kPendingJobsPath),
                         stats ? waiting_jobs(*stats) : std::nullopt,
                         in_hand ? dispatched_jobs(*in_hand) : 0, ready, first);
  lb_debug("spreadd: " + std::to_string(__LINE__) + ": main: imaster_ld:" + std::to_string(load) +
           "...Avail_mod:" + std::to_string(ready) + "...");
  if (master_keeps(load, ready)) {
    if (unreported_) (void)report(false);
    if (first) {
      (void)pause(30);
      (void)send_to_msgcore(link::build_lb_up());
      return;
    }
    (void)pause(2);
    return;
  }
  table_.entries[kMasterEntry].load = static_cast<int16_t>(load);
  int slave = lb_get_next_slave(table_, kEntryCount, true, ::time(nullptr));
  if (slave >= kSlaveCount) {
    (void)pause(2);
    return;
  }
  lb_debug("Sending LB_OK...\n");
  drain_stale_answers();
  if (!report(true)) {
    lb_debug("Cannot reach msgcore\n");
    (void)pause(2);
    return;
  }
  auto reply = await_msgcore_reply(kMsgcoreReplyWaitSeconds, true);
  if (!reply) {
    // msgcore may still answer: no new request goes out until it has.
    lb_debug("No answer from msgcore\n");
    reply_owed_ = true;
    owed_waits_ = 0;
    return;
  }
  take_reply(*reply, slave);
}

void Balancer::await_owed_reply() {
  auto reply = await_msgcore_reply(kMsgcoreReplyWaitSeconds, true);
  if (!reply) {
    if (++owed_waits_ >= kOwedReplyWaits) {
      lb_debug("msgcore never answered; asking again\n");
      reply_owed_ = false;
    }
    return;
  }
  reply_owed_ = false;
  // The slave chosen for the request may have changed since: choose again.
  take_reply(*reply, lb_get_next_slave(table_, kSlaveCount, false, ::time(nullptr)));
}

void Balancer::take_reply(const std::string& reply, int slave) {
  auto job = link::parse_lb_job_reply(reply);
  if (!job) {
    lb_debug("Unreadable answer from msgcore: " + job.error() + "\n");
    (void)pause(5);
    return;
  }
  if (job->no_jobs) {
    (void)pause(5);
    lb_debug("NOJOBS from msgcore\n");
    return;
  }
  handle_job(*job, slave);
  (void)pause(5);
}

std::optional<link::JobFile> Balancer::take_job(const link::LbJobReply& job) {
  unreported_ = true;
  message_id_ = job.message_id;
  outcome_.reset();
  lb_debug("The reply from msgcore: szMsg:[" + job.path + "]");
  // Only a job file of the unit is read and deleted: an answer naming
  // anything else (a link, a FIFO, a file elsewhere) is no job.
  if (!link::is_job_file_path(job.path)) {
    lb_debug("Not a job file: " + job.path + "\n");
    return std::nullopt;
  }
  keep_in_hand(job, false);
  auto bytes = smsgw::read_peer_file(job.path);
  if (!bytes) {
    lb_debug("Error in lb_send_api: " + job.path + ": " + bytes.error() + "\n");
    finish_job(job, false);
    return std::nullopt;
  }
  auto file = parse_job(*bytes);
  if (!file) {
    lb_debug("Unreadable job file " + job.path + ": " + file.error() + "\n");
    finish_job(job, true);
    return std::nullopt;
  }
  return std::move(*file);
}

void Balancer::finish_job(const link::LbJobReply& job, bool delete_file,
                          const link::JobFile* file, const std::vector<std::string>& back) {
  settle_outcome();
  if (file && !back.empty()) keep_hand_back(*file, job, back);
  keep_in_hand(job, true);
  finished_path_ = job.path;
  if (delete_file) (void)smsgw::remove_file(job.path);
}

void Balancer::keep_hand_back(const link::JobFile& file, const link::LbJobReply& job,
                              const std::vector<std::string>& numbers) {
  // A send-API job that no slave took at all goes back under its own id.
  bool none_taken = outcome_ && outcome_->code == link::lb_outcome::kNoSlave;
  HandBack back{file.encoding, file.text, numbers, none_taken ? job.message_id : 0,
                job.priority};
  auto request = write_hand_back(back);
  if (!request)
    lb_debug("Could not hand " + std::to_string(numbers.size()) +
             " numbers no slave took back to the master's own modems\n");
  hand_back_ = request.value_or("");
}

void Balancer::handle_job(const link::LbJobReply& job, int slave) {
  auto file = take_job(job);
  if (!file) return;
  SendJob send = prepare_job(*file, job.priority);
  SendHooks hooks;
  hooks.exchange = [this](int index, const std::string& request) {
    return send_tcp_msg(table_.entries[index], request);
  };
  hooks.now = [] { return ::time(nullptr); };
  hooks.part_sent = [this] { (void)smsgw::replace_file(kJobStatsPath, build_job_stats(table_)); };
  SendResult result = send_job(send, slave, table_, shares_, hooks);
  finish_job(job, true, &*file, result.unsent);
  for (const auto& note : result.notes) lb_debug(note + "\n");
  (void)smsgw::replace_file(kLoadTablePath, build_load_table_file(table_));
  if (!result.last_part_sent) lb_debug("Error in lb_send_api\n");
  hand_back();
}

void Balancer::hand_back() {
  if (hand_back_.empty()) return;
  // msgcore learns the outcome first (an API job no slave took is marked so
  // and its parked outbox record dropped); then the numbers come back to it.
  if (unreported_ && !report(false)) return;
  settle_hand_back();
}

void Balancer::settle_hand_back() {
  switch (send_hand_back(hand_back_)) {
    case HandBackResult::msgcore_away:
      // Kept, with its record, for the next pass.
      lb_debug("msgcore is not there: numbers no slave took wait to go back: " + hand_back_ + "\n");
      return;
    case HandBackResult::taken:
      lb_debug("Handed numbers no slave took back to the master's own modems: " + hand_back_ + "\n");
      break;
    case HandBackResult::left_to_msgcore:
      lb_debug("msgcore did not answer: numbers no slave took are left in their file for it: " +
               hand_back_ + "\n");
      break;
    case HandBackResult::not_ours:
      lb_debug("Could not hand numbers no slave took back to the master's own modems: " +
               hand_back_ + "\n");
      break;
  }
  (void)smsgw::remove_file(kJobInHandPath);
  hand_back_.clear();
}

void Balancer::keep_owed_job() {
  // msgcore took the job off its queue when it answered: once the balancer is
  // stopping, the master keeps the job (msgcore hears that no slave took it,
  // then gets its numbers back).
  reply_owed_ = false;
  auto reply = await_msgcore_reply(kStopReplyWaitSeconds, false);
  if (!reply) return;
  auto job = link::parse_lb_job_reply(*reply);
  if (!job || job->no_jobs) return;
  auto file = take_job(*job);
  if (!file) return;
  finish_job(*job, true, &*file, file->numbers);
  hand_back();
}

bool Balancer::reload() {
  bool go_on = lb_reload_entry(table_);
  write_status_files(table_);
  return go_on;
}

void Balancer::stop() {
  if (reply_owed_) keep_owed_job();
  // The outcome of the last job goes to msgcore before the balancer ends:
  // until it comes, msgcore keeps that job's outbox record parked (one that
  // finds no msgcore stays in the record in hand for the next balancer).
  if (unreported_) (void)report(false);
  // Numbers on their way back get one more try; while msgcore is away they
  // wait, with their record, for the next balancer.
  hand_back();
  (void)smsgw::remove_file(kLoadTablePath);
  busy_flags_.reset();
  socket_.reset();
}

}  // namespace spreadd
