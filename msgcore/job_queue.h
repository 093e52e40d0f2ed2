// The pending-job queue: jobs that wait in /var/Jobs/PendingJobs.db while an
// earlier announcement to the job dispatcher is unanswered, their counters,
// the urgent-job flags (shared memory key 12) and /var/run/job_stats_file.
//
// Queueing takes a request ("send-sms PATH", "send-sms api PATH", or a
// deferred broadcast's header with its file), reads the job file into a row
// and deletes the file. Taking finds the best row for the modems that can
// work (priority 3, 2, 1; oldest first), and the caller turns it back into a
// job file, hands it on, and then removes exactly that row (finish).
//
// Queue statistics, rewritten after every change, six decimal numbers
// joined by newlines with no final newline: total waiting, waiting
// priority 1, 2, 3, jobs announced to the load balancer, jobs announced
// over the LD FIFO.
#pragma once

#include <array>
#include <ctime>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/appliance_files.h"
#include "msgcore/job_queue_store.h"
#include "common-quillon/link/shared_memory.h"

namespace msgcore {

inline constexpr long long kMaxPendingJobsBytes = 10485759;
inline constexpr const char* kJobFullPath = "/var/Jobs/jobfull";
inline constexpr const char* kJobStatsPath = "/var/run/job_stats_file";
inline constexpr const char* kQueryTracePath = "/var/run/query";
inline constexpr long long kMaxQueuedJobSize = 5120;

enum class QueueResult { queued, full, no_database, bad_size, unreadable, bad_job, sql_error };

struct QueueCounters {
  int total = 0;
  std::array<int, 4> by_priority{};  // index 1..3
  int load_balancer_announced = 0;
  int ld_announced = 0;
};

// "%d\n%d\n%d\n%d\n%d\n%d" of the counters.
std::string render_job_stats(const QueueCounters& counters);

// "%02d/%02d/%02d:%02d:%02d:%02d" of a local time (year since 2000).
std::string render_queue_time(const std::tm& local);

class JobQueue {
 public:
  // Start-up on an open store: creates and zeroes the key-12 segment
  // (nothing on failure), counts the waiting urgent jobs per modem index
  // 0..modem_count and sets their flags, and rebuilds the job counters from
  // the rows, so that jobs left from an earlier run are taken again.
  static std::unique_ptr<JobQueue> start(std::unique_ptr<PendingJobsStore> store,
                                         int modem_count);
  // The same with a given flag segment of 18 bytes (tests use a private one).
  static std::unique_ptr<JobQueue> start(std::unique_ptr<PendingJobsStore> store, int modem_count,
                                         smsgw::link::SharedMemory flags);

  // Queues the job file at path under header (the whole request text, or
  // a broadcast header). validate: the file must be a submitted job file
  // (send requests; broadcast data has its own layout). The file is
  // deleted in every case but an unacceptable path and a row that could
  // not be stored.
  QueueResult queue(std::string_view header, std::string_view path, bool validate);

  // The oldest row of the best priority whose modem index has its bit set
  // in modem_mask; rows at or below skip_through in that priority are
  // passed over (rows that could not be turned back into files).
  std::optional<JobRow> best(uint32_t modem_mask, int priority_from, int64_t skip_through);

  // Removes the row after it was handed on; counters, statistics, the
  // job-full marker and the urgent flags follow. False when the row was
  // not deleted.
  bool finish(const JobRow& row);

  // sms-jobs-cancel: priority 0 all, 1..3 that priority. "SUCCESS" or
  // "ERROR".
  std::string cancel(int priority);

  void count_load_balancer_announcement();
  void count_ld_announcement();

  const QueueCounters& counters() const { return counters_; }
  int urgent_count(int modem_index) const { return urgent_.at(modem_index); }
  bool job_full() const { return job_full_; }
  smsgw::link::SharedMemory& flags() { return flags_; }

 private:
  JobQueue(std::unique_ptr<PendingJobsStore> store, int modem_count,
           smsgw::link::SharedMemory flags);
  bool rebuild_counts();
  void write_stats();
  void set_urgent(int modem_index, int delta);

  std::unique_ptr<PendingJobsStore> store_;
  int modem_count_;
  smsgw::link::SharedMemory flags_;
  QueueCounters counters_;
  std::array<int, 9> urgent_{};
  bool job_full_ = false;
  bool query_traced_ = false;
  // Rewritten after every change of the counters: kept open (only msgcore
  // writes it, and it is made anew at every start).
  smsgw::InPlaceFile stats_file_{kJobStatsPath};
};

}  // namespace msgcore
