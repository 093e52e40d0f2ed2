// Queueing, taking and cancelling pending jobs; counters and flags.
#include "msgcore/job_queue.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common-quillon/appliance_files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/peer_file.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/process_runner.h"
#include "msgcore/send_files.h"
#include "msgcore/send_formats.h"

namespace msgcore {

// Keeps the in-memory counters, the urgent flags and the job-full marker in step with the rows of
// the pending-job store. Start-up derives the counts from the rows; after that, queueing stores a
// row and counts it up, finishing deletes a row and counts it down, and cancelling counts again.
// Choosing the next job trusts these counters to skip empty priorities, so a row change that
// bypasses them can hide waiting jobs.
std::string render_job_stats(const QueueCounters& c) {
  char text[128];
  std::snprintf(text, sizeof text, "%d\n%d\n%d\n%d\n%d\n%d", c.total, c.by_priority[1],
                c.by_priority[2], c.by_priority[3], c.load_balancer_announced, c.ld_announced);
  return text;
}

// tm_year counts from 1900 and tm_mon from 0: tm_year 125 gives (125 + 1900 - 2000) % 100 = 25,
// and tm_mon 0 prints as 01.
std::string render_queue_time(const std::tm& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d:%02d:%02d:%02d", (t.tm_year + 1900 - 2000) % 100,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::unique_ptr<JobQueue> JobQueue::start(std::unique_ptr<PendingJobsStore> store,
                                          int modem_count) {
  if (!store) return nullptr;
  auto flags = smsgw::link::create_urgent_flags();
  if (!flags) return nullptr;
  return start(std::move(store), modem_count, std::move(*flags));
}

std::unique_ptr<JobQueue> JobQueue::start(std::unique_ptr<PendingJobsStore> store, int modem_count,
                                          smsgw::link::SharedMemory flags) {
  // The size is checked first because the memset writes kUrgentFlagsSize bytes into the segment.
  if (!store || flags.size() < smsgw::link::kUrgentFlagsSize) return nullptr;
  std::memset(flags.data(), 0, smsgw::link::kUrgentFlagsSize);
  std::unique_ptr<JobQueue> queue(new JobQueue(std::move(store), modem_count, std::move(flags)));
  // queue() writes the marker as an empty file, so length 0 counts as present. A marker left by an
  // earlier run is then removed by the next finish or cancel.
  queue->job_full_ = regular_file_size(kJobFullPath) >= 0;
  if (!queue->rebuild_counts()) return nullptr;
  queue->write_stats();
  return queue;
}

JobQueue::JobQueue(std::unique_ptr<PendingJobsStore> store, int modem_count,
                   smsgw::link::SharedMemory flags)
    : store_(std::move(store)), modem_count_(modem_count), flags_(std::move(flags)) {}

// One failed count gives up the whole start: best() would pass over a priority whose counter
// wrongly stood at 0.
bool JobQueue::rebuild_counts() {
  // Index 0 holds the jobs for any modem, hence <=: with 8 modems, indexes 0 to 8 fill all nine
  // places.
  for (int i = 0; i <= modem_count_ && i < static_cast<int>(urgent_.size()); ++i) {
    auto n = store_->count(i, 3);
    if (!n) return false;
    urgent_[i] = *n;
    smsgw::link::set_urgent_flag(flags_, i, *n > 0);
  }
  auto total = store_->count_all();
  if (!total) return false;
  counters_.total = *total;
  for (int p = 1; p <= 3; ++p) {
    auto n = store_->count_priority(p);
    if (!n) return false;
    counters_.by_priority[p] = *n;
  }
  return true;
}

// A failed write is only reported; the counters in memory stay right and the next change writes
// them all again.
void JobQueue::write_stats() {
  if (auto written = stats_file_.write(render_job_stats(counters_)); !written)
    smsgw::diagnostic("debug: msgcore: %s\n", written.error().c_str());
}

void JobQueue::set_urgent(int modem_index, int delta) {
  if (modem_index < 0 || modem_index >= static_cast<int>(urgent_.size())) return;
  int& count = urgent_[modem_index];
  count += delta;
  // The count stops at 0, so a surplus decrement can't cancel out a later urgent job and leave its
  // flag off.
  if (count <= 0) count = 0;
  smsgw::link::set_urgent_flag(flags_, modem_index, count > 0);
}

QueueResult JobQueue::queue(std::string_view header, std::string_view path, bool validate) {
  PendingJobsStore::Files files = PendingJobsStore::file_sizes();
  // The files' lengths bound the database's size from above; only near the
  // limit is SQLite asked for the size itself (the log's file keeps its
  // length after a checkpoint).
  if (files.database + files.log > kMaxPendingJobsBytes &&
      store_->size().value_or(0) > kMaxPendingJobsBytes) {
    (void)overwrite_file(kJobFullPath, "");
    // The flag doesn't block later calls; each one measures the size again.
    job_full_ = true;
    remove_path(path);
    return QueueResult::full;
  }
  if (files.database <= 0) {
    remove_path(path);
    return QueueResult::no_database;
  }
  // One read, a byte past the limit, tells both the size and the text.
  auto text = smsgw::read_peer_file(path, static_cast<size_t>(kMaxQueuedJobSize) + 1);
  if (!text) {
    remove_path(path);
    return QueueResult::unreadable;
  }
  // A file of 5120 bytes passes; a longer one is read as 5121 bytes and refused here.
  if (text->empty() || static_cast<long long>(text->size()) > kMaxQueuedJobSize) {
    remove_path(path);
    return QueueResult::bad_size;
  }
  if (validate && !parse_submitted_job(*text)) {
    remove_path(path);
    return QueueResult::bad_job;
  }
  // Replaced only after validation, so the parser sees the text as submitted.
  std::string data = apostrophes_to_backquotes(*text);

  // Modem and priority come from the file's path, not from the header or the job text.
  auto routing = smsgw::link::parse_job_routing(path);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The trace holds the insert's SQL text; with the values bound it is the
  // same text every time, so it is written once per run.
  if (!query_traced_) query_traced_ = overwrite_file(kQueryTracePath, PendingJobsStore::insert_sql());
  // The file goes only once its row is stored: a failed insert or a crash
  // in between leaves the job on disk instead of nowhere.
  if (!store_->insert(header, routing.modem, routing.priority, render_queue_time(local), data))
    return QueueResult::sql_error;
  remove_path(path);
  ++counters_.total;
  ++counters_.by_priority[routing.priority];
  write_stats();
  if (routing.priority == 3) set_urgent(routing.modem, +1);
  return QueueResult::queued;
}

std::optional<JobRow> JobQueue::best(uint32_t modem_mask, int priority_from, int64_t skip_through) {
  // skip_through applies to the starting priority only. With priority_from 3 and skip_through 40,
  // priority 3 is searched from rowid 41, then priorities 2 and 1 from their oldest rows.
  for (int p = priority_from; p >= 1; --p) {
    if (counters_.by_priority[p] <= 0) continue;
    if (auto row = store_->first(p, modem_mask, p == priority_from ? skip_through : 0)) return row;
  }
  return std::nullopt;
}

bool JobQueue::finish(const JobRow& row) {
  // Nothing is counted down unless the row really went, so a failed or repeated finish leaves the
  // counters alone.
  if (!store_->delete_row(row)) return false;
  counters_.total = std::max(0, counters_.total - 1);
  if (row.priority >= 1 && row.priority <= 3)
    counters_.by_priority[row.priority] = std::max(0, counters_.by_priority[row.priority] - 1);
  write_stats();
  if (job_full_) {
    remove_path(kJobFullPath);
    job_full_ = false;
  }
  if (row.priority == 3) set_urgent(row.modem_index, -1);
  return true;
}

std::string JobQueue::cancel(int priority) {
  if (priority < 0) return "ERROR";
  (void)smsgw::start_program({"api_stats_cleanup", std::to_string(priority)});
  // From here a failure returns with the counters, flags and statistics as they were before the
  // cancellation.
  if (!store_->delete_priority(priority)) return "ERROR";
  auto total = store_->count_all();
  if (!total) return "ERROR";
  counters_.total = *total;
  if (priority == 0)
    counters_.by_priority = {};
  else if (priority <= 3)
    counters_.by_priority[priority] = 0;
  // How many urgent rows each modem lost is unknown, so all are counted anew. Indexes above
  // modem_count_ become 0 without a query, and a failed count is taken as 0.
  for (int i = 0; i < static_cast<int>(urgent_.size()); ++i) {
    auto n = i <= modem_count_ ? store_->count(i, 3) : std::optional<int>(0);
    urgent_[i] = n.value_or(0);
    smsgw::link::set_urgent_flag(flags_, i, urgent_[i] > 0);
  }
  if (job_full_) {
    remove_path(kJobFullPath);
    job_full_ = false;
  }
  // Deleted rows leave free pages that still count in the size queue() checks; vacuuming gives
  // them back.
  store_->vacuum();
  write_stats();
  return "SUCCESS";
}

// Neither announcement count is rebuilt from the rows, so both begin at 0 in each run.
void JobQueue::count_load_balancer_announcement() {
  int& n = counters_.load_balancer_announced;
  n = n == INT_MAX ? 0 : n + 1;  // wraps to 0 instead of turning negative
  write_stats();
}

void JobQueue::count_ld_announcement() {
  int& n = counters_.ld_announced;
  n = n == INT_MAX ? 0 : n + 1;
  write_stats();
}

}  // namespace msgcore
