// The master's own load: the jobs waiting in its queue plus the jobs its
// modems already carry, weighed against its modems that are ready (shared
// memory 99, one byte a modem, "1" while ready). The master hands a job on
// only while its load is not below its ready modems.
//
// The waiting jobs are msgcore's own count (the first line of
// /var/run/job_stats_file; msgcore rebuilds it from the queue at start). The
// size of /var/Jobs/PendingJobs.db (3328 bytes a job) stands in only when
// that count cannot be read: the queue runs in write-ahead-log mode, so its
// file says little (two pages, "2 jobs", when empty; new rows in the log
// until a checkpoint; never smaller after a long queue).
//
// The jobs in hand are the job dispatcher's count (link/dispatched_jobs.h):
// a ready modem that is busy with a job cannot take a waiting one, so the
// queue alone would let the master keep up to as many waiting jobs as it has
// modems while every modem is busy. A slave reports its load the same way
// (waiting plus in hand), so the loads of the master and its slaves compare
// like for like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common-quillon/link/shared_memory.h"

namespace spreadd {

inline constexpr const char* kPendingJobsPath = "/var/Jobs/PendingJobs.db";
inline constexpr long kBytesPerJob = 3328;

// From the second pass on, no ready modem makes the load 1000; otherwise it
// is the waiting jobs (without a count, the queue's size divided by 3328)
// plus the jobs in the dispatcher's hands.
int master_load(long long queue_bytes, std::optional<int> waiting_jobs, int dispatched_jobs,
                int ready_modems, bool first_pass);

inline constexpr const char* kJobStatsFilePath = "/var/run/job_stats_file";
// The first line of msgcore's job statistics (waiting jobs); nothing when it
// does not start with a count (a file being rewritten reads empty).
std::optional<int> waiting_jobs(std::string_view job_stats);

// The dispatcher's count of jobs in hand; 0 when unreadable.
int dispatched_jobs(std::string_view file);

// The sum of (byte - '0') over the segment's bytes.
int count_ready_modems(std::string_view busy_flags);

// True when the master keeps its jobs this pass.
inline bool master_keeps(int load, int ready_modems) { return load < ready_modems; }

// The modem count of the model text: 8 for "MX-8GSM", 4 for "MX-4GSM";
// nothing for any other model (a master needs one of those two).
std::optional<int> balancer_modem_count(std::string_view model);

}  // namespace spreadd
