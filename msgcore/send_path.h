// The send path of msgcore, wired into the daemon's hooks: "send-sms"
// requests (expanded and announced at once, or queued while an earlier
// announcement is unanswered), "P_JB" from the job dispatcher, job requests
// of the load balancer, sms-jobs-cancel, and the queue's start-up.
//
// The hand-off flag (ServerState::handoff_flag) is 1 from the moment a job
// or "NOJOBS 0" is handed to the dispatcher until its next "P_JB".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msgcore/balancer_job.h"
#include "msgcore/handing_record.h"
#include "msgcore/job_queue.h"
#include "msgcore/send_expansion.h"
#include "msgcore/server_state.h"

namespace msgcore {

inline constexpr uint16_t kLoadBalancerPort = 20208;
inline constexpr size_t kLoadBalancerJobDatagramSize = 100;
inline constexpr const char* kBroadcastTriggerFile = "/var/tmp/ISABROADCASTTRIGGER";
inline constexpr const char* kApiBroadcastFile = "/var/tmp/SENDAPIBRD";

// What running a queued broadcast made: the broadcast job's path, or
// nothing when it produced no job; retry_later when its files could not be
// written (the row stays for a later take). Its outbox record (if any) goes
// to the outbox store once the job is announced, is parked for a job given
// to the load balancer, and is removed with the job when the announcement
// fails.
struct BroadcastJob {
  std::optional<std::string> path;
  bool retry_later = false;
  std::string outbox_path;
};

// Runs a broadcast job taken from the queue (the trigger processor plugs
// this in): the row, the file its data was written to, and whether the job
// goes to the load balancer.
using BroadcastRunner = std::function<BroadcastJob(
    ServerState&, const JobRow& row, std::string_view file, bool for_load_balancer)>;

class SendPath {
 public:
  explicit SendPath(ServerState& s) : s_(s) {}

  // Start-up after init_sqlite: the queue on msgcore's connection, the
  // urgent flags and the counters. False ends the start-up.
  bool init_queue();
  // For tests and benchmarks: a queue made elsewhere.
  void use_queue(std::unique_ptr<JobQueue> queue) { queue_ = std::move(queue); }

  // "send-sms [api ]PATH": the reply ("OK" when queued, else empty).
  std::string handle_send_request(std::string_view request);
  // "P_JB" with its map.
  void handle_job_request(std::string_view datagram);
  // Takes the best waiting job for the dispatcher (0) or the load
  // balancer (1) and hands it on, or answers that there is none.
  void create_job_from_pending_jobs(int argument);
  std::string cancel(int priority);

  // A deferred broadcast (the trigger processor): header and data file.
  QueueResult queue_broadcast(std::string_view header, std::string_view path);
  void count_ld_announcement();

  BroadcastRunner run_broadcast;

  JobQueue* queue() { return queue_.get(); }
  // The outbox record of the last job taken for the load balancer, parked
  // until its result arrives (a broadcast's runner parks its own).
  const std::string& parked_outbox_path() const { return parked_outbox_; }
  void park_outbox(std::string path) { parked_outbox_ = std::move(path); }
  // The parked record, taken when the balancer's outcome has come: the job
  // is the balancer's no more (its record balancer_job.h goes).
  std::string take_parked_outbox();

 private:
  enum class Recreated { ok, retry_later, bad };
  struct Taken {
    bool broadcast = false;
    bool api = false;
    std::string path;  // the job file (ordinary) or the broadcast data file
  };

  SendContext context() const {
    return SendContext{.book = s_.book, .groups = s_.groups, .outbox_fd = s_.sql_sockfd.get()};
  }
  uint32_t candidate_mask(int argument) const;
  Recreated recreate(const JobRow& row, Taken& taken);
  enum class HandOn { handed, dropped, retry_later, unannounced };
  enum class HandOff { announced, not_expanded, failed, unannounced };
  HandOn hand_on(const JobRow& row, const Taken& taken, int argument);
  // Expands the converted file at path and announces it over the LD FIFO.
  HandOff hand_off_direct(std::string_view path, bool api);
  bool send_job_to_load_balancer(const std::string& path, bool api);
  // Kept (below), then sent; false (and forgotten) when it could not go.
  bool announce_to_load_balancer(const std::string& path, bool api,
                                 const std::string& outbox_path);
  // The job for the load balancer kept (balancer_job.h) before it is
  // announced, and forgotten when its outcome came or it was not announced.
  void keep_balancer_job(const std::string& job_path, bool api, const std::string& outbox_path);
  void forget_balancer_job();
  // The record an earlier run left: its parked outbox record is this run's.
  void take_over_balancer_job();
  // The job the balancer was given last, announced to it again when it asks
  // for a job without reporting it (it never got it); false when its file is
  // gone, so the request takes a queued job.
  bool announce_balancer_job_again();
  // The handing record of an earlier run (handing_record.h): its row
  // deleted, its job kept for the first request of the dispatcher.
  void take_over_handing();
  // That job announced again (and its outbox record handed on); false when
  // nothing was announced, so the request takes a queued job instead.
  bool announce_left_over();
  void forget_handing();
  void no_jobs(int argument);
  void set_api_status_for(const QueueResult& result, bool api, uint32_t id);

  ServerState& s_;
  std::unique_ptr<JobQueue> queue_;
  std::array<uint8_t, 9> pending_map_{};
  std::string parked_outbox_;
  std::optional<BalancerJob> balancer_job_;  // until its outcome has come
  std::vector<JobRow> undeleted_;  // handed on, but their delete failed
  const JobRow* handing_ = nullptr;  // the queued row being handed on
  bool handing_written_ = false;
  std::optional<HandingRecord> left_over_;  // from a run that was killed
};

// Creates the process's SendPath and sets the hooks of the send path in
// s.hooks. The SendPath lives as long as the process.
SendPath& install_send_path(ServerState& s);

}  // namespace msgcore
