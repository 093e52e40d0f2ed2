// The send path's hooks: requests, the hand-off flag and the queue.
#include "msgcore/send_path.h"

#include <algorithm>
#include <cstdio>

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/link/msgcore_socket.h"
#include "msgcore/send_api_status.h"
#include "msgcore/send_expansion.h"
#include "msgcore/send_files.h"

namespace msgcore {
namespace {

// While a queued job is made, its outbox record carries a hidden name
// (/var/tmp/.fileXXXXXX) that the outbox store's start-up does not take as
// a record left for it: the record is msgcore's own until the job is being
// announced (a msgcore killed before that removes it and makes the job
// again). It gets its ordinary name just before the announcement.
std::string hidden_record_path(std::string_view ordinary) {
  size_t slash = ordinary.rfind('/');
  return std::string(ordinary.substr(0, slash + 1)) + "." + std::string(ordinary.substr(slash + 1));
}

// The record's ordinary name, moved there from its hidden one when it is
// still hidden; false when neither is there.
bool record_in_place(const std::string& ordinary) {
  if (smsgw::file_exists(ordinary)) return true;
  std::string hidden = hidden_record_path(ordinary);
  return smsgw::file_exists(hidden) && move_file(hidden, ordinary);
}

}  // namespace

bool SendPath::init_queue() {
  std::string error;
  auto store = PendingJobsStore::attach(s_.db.get(), error);
  if (!store) {
    smsgw::diagnostic("debug: %s: %d: %s: Can't open database: %s\n", "msgcore", __LINE__,
                 "init_sqlite", error.c_str());
    return false;
  }
  queue_ = JobQueue::start(std::move(store), s_.modem_count);
  if (!queue_) return false;
  take_over_handing();
  take_over_balancer_job();
  return true;
}

void SendPath::take_over_balancer_job() {
  auto text = smsgw::read_file(kBalancerJobPath);
  if (!text) return;
  balancer_job_ = parse_balancer_job(*text);
  if (!balancer_job_) {
    smsgw::diagnostic("debug: msgcore: unreadable %s removed\n", kBalancerJobPath);
    forget_balancer_job();
    return;
  }
  parked_outbox_ = balancer_job_->outbox_path;
}

void SendPath::keep_balancer_job(const std::string& job_path, bool api,
                                 const std::string& outbox_path) {
  balancer_job_ = BalancerJob{job_path, api, outbox_path};
  if (!smsgw::replace_file(kBalancerJobPath, build_balancer_job(*balancer_job_)))
    smsgw::diagnostic("debug: msgcore: cannot keep the load balancer's job in %s\n",
                      kBalancerJobPath);
}

void SendPath::forget_balancer_job() {
  balancer_job_.reset();
  (void)smsgw::remove_file(kBalancerJobPath);
}

std::string SendPath::take_parked_outbox() {
  forget_balancer_job();
  return std::exchange(parked_outbox_, std::string());
}

bool SendPath::announce_balancer_job_again() {
  const BalancerJob job = *balancer_job_;
  if (!smsgw::file_exists(job.job_path)) {
    // The balancer had it and its outcome was lost: the record goes to the
    // outbox store as the balancer's.
    smsgw::diagnostic("debug: msgcore: no outcome came for the load balancer's job %s\n",
                      job.job_path.c_str());
    std::string parked = take_parked_outbox();
    if (!parked.empty()) send_outbox_add(s_.sql_sockfd.get(), parked);
    return false;
  }
  smsgw::diagnostic("debug: msgcore: load balancer's job announced again: %s\n",
                    job.job_path.c_str());
  return send_job_to_load_balancer(job.job_path, job.api);
}

void SendPath::take_over_handing() {
  auto text = smsgw::read_file(kHandingPath);
  if (!text) return;
  left_over_ = parse_handing_record(*text);
  if (!left_over_ || !left_over_->announcing) {
    // Killed while making its files: they go, the row is taken again.
    if (left_over_) {
      remove_path(left_over_->job_path);
      if (!left_over_->outbox_path.empty()) remove_path(left_over_->outbox_path);
    }
    forget_handing();
    return;
  }
  int from = 3;
  int64_t skip = 0;
  while (auto row = queue_->best(~0u, from, skip)) {
    from = row->priority;
    skip = row->rowid;
    if (row->rowid != left_over_->rowid || row->header != left_over_->header) continue;
    smsgw::diagnostic(
        "debug: msgcore: queued job handed on before a restart, not taken again: %s\n",
        row->header.c_str());
    (void)queue_->finish(*row);
    // The job file it was made into is announced again; the converted
    // file it was remade from is not needed any more.
    if (auto request = parse_send_request(row->header)) remove_path(request->path);
    break;
  }
}

bool SendPath::announce_left_over() {
  const HandingRecord r = *left_over_;
  bool announced = false;
  if (smsgw::file_exists(r.job_path)) {
    if (!smsgw::link::send_to_ld(s_.ld_fifo.get(), smsgw::link::build_ld_job(r.api, r.job_path)))
      return false;  // tried again at the next request
    s_.handoff_flag = 1;
    count_ld_announcement();
    announced = true;
  }
  if (!r.outbox_path.empty() && record_in_place(r.outbox_path))
    send_outbox_add(s_.sql_sockfd.get(), r.outbox_path);
  forget_handing();
  return announced;
}

void SendPath::forget_handing() {
  left_over_.reset();
  handing_written_ = false;
  (void)smsgw::remove_file(kHandingPath);
}

void SendPath::set_api_status_for(const QueueResult& result, bool api, uint32_t id) {
  if (!api) return;
  switch (result) {
    case QueueResult::full:
    case QueueResult::sql_error:
      (void)set_api_status(id, api_status::kQueueFull);
      break;
    case QueueResult::bad_size:
    case QueueResult::unreadable:
    case QueueResult::bad_job:
      (void)set_api_status(id, api_status::kJobFileUnusable);
      break;
    default:
      break;
  }
}

std::string SendPath::handle_send_request(std::string_view request) {
  auto parsed = parse_send_request(request);
  if (!parsed) {
    smsgw::diagnostic("debug: msgcore: send-sms: %s\n", parsed.error().c_str());
    return "";
  }
  const SendRequest& r = *parsed;
  uint32_t id = smsgw::link::parse_job_routing(r.path).api_id;
  if (s_.handoff_flag == 1) {
    std::string header = std::string(r.api ? "send-sms api " : "send-sms ") + r.path;
    QueueResult result = queue_ ? queue_->queue(header, r.path, true) : QueueResult::sql_error;
    set_api_status_for(result, r.api, id);
    return "OK";
  }
  if (!convert_submitted_file(r.path)) {
    if (r.api) (void)set_api_status(id, api_status::kJobFileUnusable);
    return "";
  }
  HandOff handed = hand_off_direct(r.path, r.api);
  if (handed == HandOff::failed) (void)undo_direct_send(ExpandedSend{}, r.path);
  if (handed == HandOff::unannounced || handed == HandOff::failed) {
    // The dispatcher did not get it: the job waits for its next "P_JB".
    std::string header = std::string(r.api ? "send-sms api " : "send-sms ") + r.path;
    QueueResult result = queue_ ? queue_->queue(header, r.path, true) : QueueResult::sql_error;
    if (result != QueueResult::queued)
      smsgw::diagnostic("debug: msgcore: unannounced job could not be queued: %s\n",
                   r.path.c_str());
    set_api_status_for(result, r.api, id);
  }
  return "";
}

SendPath::HandOff SendPath::hand_off_direct(std::string_view path, bool api) {
  SendContext announcing = context();
  announcing.announce_first = true;
  HandingRecord handing;
  std::string record_temp;  // the record's ordinary temporary name
  if (handing_) {
    // The names of its files are recorded before the files are made.
    announcing.job_name = fresh_temp_name();
    record_temp = fresh_temp_name();
    announcing.record_name = hidden_record_path(record_temp);
    smsgw::link::JobRouting r = smsgw::link::parse_job_routing(path);
    handing = {handing_->rowid,
               handing_->header,
               api,
               false,
               api ? smsgw::link::build_api_job_path(announcing.job_name, r.api_id, r.modem,
                                                     r.priority)
                   : smsgw::link::build_web_job_path(announcing.job_name, r.modem, r.priority),
               "/var" + announcing.record_name};
    handing_written_ =
        smsgw::replace_file(kHandingPath, build_handing_record(handing)).has_value();
    if (!handing_written_) return HandOff::failed;  // the row stays for a later take
  }
  ExpandedSend expanded = expand_send(announcing, path, api, false);
  if (expanded.outcome == ExpandOutcome::failed) return HandOff::failed;
  if (expanded.outcome != ExpandOutcome::expanded) return HandOff::not_expanded;
  if (handing_) {
    const std::string ordinary = "/var" + record_temp;
    handing.announcing = true;
    handing.job_path = expanded.job_path;
    handing.outbox_path = ordinary;
    // Should the record stay "expanding", a restart would remove the files of
    // a job that went out: without a record the row is taken again instead.
    if (!smsgw::replace_file(kHandingPath, build_handing_record(handing))) forget_handing();
    if (record_in_place(ordinary)) expanded.outbox_path = ordinary;
  }
  if (!smsgw::link::send_to_ld(s_.ld_fifo.get(),
                               smsgw::link::build_ld_job(expanded.api, expanded.job_path))) {
    // Not announced: the record goes before the job's files, so that a
    // restart in between takes the row again rather than trusting a job
    // that is being undone.
    if (handing_written_) forget_handing();
    (void)undo_direct_send(expanded, path);
    return HandOff::unannounced;
  }
  s_.handoff_flag = 1;
  count_ld_announcement();
  complete_direct_send(announcing, expanded, path);
  return HandOff::announced;
}

void SendPath::count_ld_announcement() {
  if (queue_) queue_->count_ld_announcement();
}

void SendPath::handle_job_request(std::string_view datagram) {
  pending_map_.fill(0);
  // The datagram is read into a zeroed buffer: bytes it lacks read as 0.
  std::string received(datagram);
  received.resize(std::max(received.size(), smsgw::link::kMsgcoreSocketReadSize), '\0');
  auto map = smsgw::link::parse_job_request(received, s_.modem_count);
  if (map) std::copy_n(map->begin(), std::min(map->size(), pending_map_.size()), pending_map_.begin());
  s_.handoff_flag = 0;
  create_job_from_pending_jobs(0);
}

uint32_t SendPath::candidate_mask(int argument) const {
  if (argument == 1) return 1u;  // any-modem jobs only
  uint32_t mask = 0;
  for (int i = 1; i <= s_.modem_count; ++i)
    if (pending_map_[i - 1] == 0) mask |= 1u << i;
  if (pending_map_[s_.modem_count] == 0) mask |= 1u;
  return mask;
}

SendPath::Recreated SendPath::recreate(const JobRow& row, Taken& taken) {
  std::string_view header = row.header;
  if (header.starts_with(smsgw::link::kBroadcastMark) || header.starts_with("SENDAPIBRD")) {
    if (!run_broadcast) return Recreated::retry_later;  // triggers not wired in this build
    taken.broadcast = true;
    taken.api = header.starts_with("SENDAPIBRD");
    taken.path = taken.api ? kApiBroadcastFile : kBroadcastTriggerFile;
    return overwrite_file(taken.path, row.data) ? Recreated::ok : Recreated::retry_later;
  }
  auto request = parse_send_request(header);
  if (!header.starts_with("send-sms ") || !request) return Recreated::bad;
  taken.api = request->api;
  taken.path = request->path;
  if (!parse_submitted_job(row.data)) return Recreated::bad;
  return recreate_converted_file(taken.path, row.data) ? Recreated::ok : Recreated::retry_later;
}

bool SendPath::send_job_to_load_balancer(const std::string& path, bool api) {
  std::string datagram = smsgw::link::build_lb_job_reply(path, api);
  datagram.resize(std::max(datagram.size() + 1, kLoadBalancerJobDatagramSize), '\0');
  return smsgw::udp_send_to(s_.lb_fd.get(), kLoadBalancerPort, datagram);
}

bool SendPath::announce_to_load_balancer(const std::string& path, bool api,
                                         const std::string& outbox_path) {
  keep_balancer_job(path, api, outbox_path);
  if (!send_job_to_load_balancer(path, api)) {
    forget_balancer_job();
    smsgw::diagnostic("debug: msgcore: job not sent to the load balancer: %s\n", path.c_str());
    return false;
  }
  queue_->count_load_balancer_announcement();
  return true;
}

SendPath::HandOn SendPath::hand_on(const JobRow& row, const Taken& taken, int argument) {
  if (taken.broadcast) {
    BroadcastJob made = run_broadcast(s_, row, taken.path, argument == 1);
    if (made.retry_later) return HandOn::retry_later;
    if (!made.path) return HandOn::dropped;
    const std::optional<std::string>& job = made.path;
    auto unannounced = [&] {
      remove_path(*job);  // the row stays and is run again at the next take
      if (!made.outbox_path.empty()) remove_path(made.outbox_path);
      return HandOn::unannounced;
    };
    if (argument == 1) {
      if (!announce_to_load_balancer(*job, taken.api, made.outbox_path)) return unannounced();
      if (!made.outbox_path.empty()) parked_outbox_ = made.outbox_path;
      return HandOn::handed;
    }
    std::string text = taken.api ? smsgw::link::build_ld_job(true, *job)
                                 : smsgw::link::build_ld_broadcast_job(row.modem_index, *job);
    if (!smsgw::link::send_to_ld(s_.ld_fifo.get(), text)) return unannounced();
    s_.handoff_flag = 1;
    count_ld_announcement();
    if (!made.outbox_path.empty()) send_outbox_add(s_.sql_sockfd.get(), made.outbox_path);
    smsgw::diagnostic("debug: %s: %d: %s: Job sent to modemd\n", "msgcore", __LINE__,
                 "create_job_from_pending_jobs");
    return HandOn::handed;
  }
  if (argument == 0) {
    switch (hand_off_direct(taken.path, taken.api)) {
      case HandOff::announced: return HandOn::handed;
      case HandOff::not_expanded: return HandOn::dropped;
      case HandOff::failed:
        remove_path(taken.path);  // made again from the row at the next take
        return HandOn::retry_later;
      case HandOff::unannounced: break;
    }
    remove_path(taken.path);  // made again from the row at the next take
    return HandOn::unannounced;
  }
  ExpandedSend expanded = expand_send(context(), taken.path, taken.api, true);
  if (expanded.outcome == ExpandOutcome::failed) return HandOn::retry_later;
  if (expanded.outcome != ExpandOutcome::expanded) return HandOn::dropped;
  if (!announce_to_load_balancer(expanded.job_path, expanded.api, expanded.outbox_path)) {
    remove_path(expanded.job_path);  // made again from the row at the next take
    remove_path(expanded.outbox_path);
    return HandOn::unannounced;
  }
  parked_outbox_ = expanded.outbox_path;
  return HandOn::handed;
}

void SendPath::no_jobs(int argument) {
  if (argument == 1) {
    (void)smsgw::udp_send_to(s_.lb_fd.get(), kLoadBalancerPort, std::string_view("NOJOBS", 7));
  } else {
    (void)smsgw::link::send_to_ld(s_.ld_fifo.get(), smsgw::link::kNoJobs);
  }
  s_.handoff_flag = 1;
}

void SendPath::create_job_from_pending_jobs(int argument) {
  if (argument == 0 && s_.handoff_flag == 1) return;
  if (!queue_) return;
  if (argument == 0 && left_over_ && announce_left_over()) return;
  if (argument == 1 && balancer_job_ && announce_balancer_job_again()) return;
  // A job handed on whose row could not be deleted must not go out again:
  // its row goes first, and nothing is taken while it stays.
  std::erase_if(undeleted_, [&](const JobRow& row) { return queue_->finish(row); });
  if (!undeleted_.empty()) {
    no_jobs(argument);
    return;
  }
  const uint32_t mask = candidate_mask(argument);
  int from = 3;
  int64_t skip = 0;
  while (auto row = queue_->best(mask, from, skip)) {
    from = row->priority;
    skip = row->rowid;
    Taken taken;
    Recreated recreated = recreate(*row, taken);
    if (recreated == Recreated::retry_later) continue;  // the row stays for a later take
    if (recreated == Recreated::bad) {
      smsgw::diagnostic("debug: msgcore: queued job that is not a job file dropped: %s\n",
                   row->header.c_str());
      (void)queue_->finish(*row);
      continue;
    }
    handing_ = argument == 0 ? &*row : nullptr;
    HandOn handed = hand_on(*row, taken, argument);
    handing_ = nullptr;
    // Kept only while the row of a job that went out is still queued.
    auto done_handing = [&] {
      if (handing_written_) forget_handing();
    };
    // Not announced: the row stays for the next request.
    if (handed == HandOn::unannounced) return done_handing();
    if (handed == HandOn::retry_later) {
      done_handing();
      continue;  // files could not be written: the row stays
    }
    bool deleted = queue_->finish(*row);
    if (deleted) done_handing();
    if (handed == HandOn::handed) {
      if (!deleted) undeleted_.push_back(std::move(*row));
      return;
    }
  }
  no_jobs(argument);
}

std::string SendPath::cancel(int priority) {
  if (!queue_) return "ERROR";
  std::string reply = queue_->cancel(priority);
  if (reply == "SUCCESS")
    std::erase_if(undeleted_,
                  [&](const JobRow& row) { return priority == 0 || row.priority == priority; });
  return reply;
}

QueueResult SendPath::queue_broadcast(std::string_view header, std::string_view path) {
  if (!queue_) return QueueResult::sql_error;
  return queue_->queue(header, path, false);
}

SendPath& install_send_path(ServerState& s) {
  static SendPath path(s);
  s.hooks.send_sms = [](ServerState&, std::string_view request) {
    return path.handle_send_request(request);
  };
  s.hooks.cancel_jobs = [](ServerState&, int priority) { return path.cancel(priority); };
  s.hooks.job_request = [](ServerState&, std::string_view datagram) {
    path.handle_job_request(datagram);
  };
  s.hooks.create_job_from_pending_jobs = [](ServerState&, int argument) {
    path.create_job_from_pending_jobs(argument);
  };
  s.hooks.count_ld_announcement = [](ServerState&) { path.count_ld_announcement(); };
  s.hooks.init_queue = [](ServerState&) { return path.init_queue(); };
  return path;
}

}  // namespace msgcore
