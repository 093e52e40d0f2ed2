// Fault loop over the pending-job queue: a job is queued and taken again
// once for every N, with the Nth write or sync of the queue's database (or
// of any appliance file) failing. After each run the job has exactly one
// home (its file, its row, or taken), the database is whole, and a job
// that did not go through was reported.
#include <gtest/gtest.h>
#include <sys/ipc.h>

#include <filesystem>

#include "common-quillon/file_faults.h"
#include "common-quillon/root_path.h"
#include "common-quillon/tests/temp_root.h"
#include "msgcore/job_queue.h"
#include "msgcore/send_path.h"
#include "msgcore/tests/send_path_fixture.h"

namespace msgcore {
namespace {

struct Cycle {
  bool opened = false;
  QueueResult queued = QueueResult::sql_error;
  bool taken = false;
};

// Opens the store, queues the job at path when its file is there, and takes
// and finishes the best row, as the send path does.
Cycle queue_and_take(const std::string& path) {
  Cycle c;
  std::string error;
  auto store = PendingJobsStore::open(error);
  auto flags = smsgw::link::SharedMemory::create(IPC_PRIVATE, smsgw::link::kUrgentFlagsSize, 0600);
  if (!flags) return c;
  auto queue = store ? JobQueue::start(std::move(store), 4, std::move(*flags)) : nullptr;
  if (!queue) {
    if (flags) flags->remove();
    return c;
  }
  c.opened = true;
  if (std::filesystem::exists(smsgw::root_path(path)))
    c.queued = queue->queue("send-sms " + path, path, true);
  if (auto row = queue->best(0x1ff, 3, 0)) c.taken = queue->finish(*row);
  queue->flags().remove();
  return c;
}

struct Stored {
  bool whole = false;
  int rows = 0;
  std::string data;
};

Stored look_into_database(const std::string& host_path) {
  auto seen = smsgw::testing_support::look_into(host_path, "SELECT job_data FROM job_table");
  return {seen.whole, static_cast<int>(seen.values.size()), seen.values.empty() ? "" : seen.values.back()};
}

class QueueFaults : public testing_support::TempRoot {};

TEST_F(QueueFaults, AFailingWriteOrSyncAnywhereInAQueueAndTakeLosesNoJobAndTearsNothing) {
  const std::string path = "/tmp/fileA-0-0-2";
  const std::string job = build_submitted_job(SubmittedJob{"admin", 0, "hello", "5550001^|^", "", ""});
  int n = 1;
  for (;; ++n) {
    std::filesystem::remove_all(host("/var/Jobs"));
    std::filesystem::create_directories(host("/var/Jobs"));
    write(path, job);
    smsgw::FaultInjectingFileSystem faults(n);
    Cycle cycle;
    {
      smsgw::ScopedFileSystem files(faults);
      smsgw::ScopedSqliteFaults sqlite(faults);
      cycle = queue_and_take(path);
    }
    if (!faults.fired()) {
      EXPECT_TRUE(cycle.taken);
      break;
    }
    const std::string at = "failing call " + std::to_string(n) + ": " + faults.failed_call();
    Stored stored = look_into_database(host(kPendingJobsPath));
    bool file_kept = exists(path);
    if (exists(kPendingJobsPath)) {
      EXPECT_TRUE(stored.whole) << at;
    }
    // One home, whole: the job file, its row, or taken.
    EXPECT_EQ(int(file_kept) + stored.rows + int(cycle.taken), 1) << at;
    if (stored.rows == 1) {
      EXPECT_EQ(stored.data, job) << at;
    }
    if (file_kept) {
      EXPECT_EQ(*read(path), job) << at;
    }
    // What was reported is what happened: a job not queued is still in its
    // file, a queued one left it, one not taken is still a row. (A failure
    // that changes no result, such as a checkpoint at close or a setting
    // the store goes on without, leaves the job taken.)
    bool queued = cycle.queued == QueueResult::queued;
    EXPECT_EQ(file_kept, !queued) << at;
    EXPECT_EQ(stored.rows == 1, queued && !cycle.taken) << at;
    // The sender's retry (the file) or the next start (the row) finishes
    // the job, once.
    if (!cycle.taken) {
      EXPECT_TRUE(queue_and_take(path).taken) << at;
      EXPECT_EQ(look_into_database(host(kPendingJobsPath)).rows, 0) << at;
      EXPECT_FALSE(exists(path)) << at;
    }
  }
  EXPECT_GT(n, 5) << "the loop reached the queue's writes and syncs";
}

// Found by the loop: a first start whose table creation failed left a
// database file without job_table, and every later start then failed to
// prepare its statements, so no job could be queued again.
TEST_F(QueueFaults, ADatabaseLeftWithoutItsTableByAFailedFirstStartGetsItAtTheNextStart) {
  {
    smsgw::Database empty;
    ASSERT_TRUE(empty.open(host(kPendingJobsPath)));
    ASSERT_TRUE(empty.exec("PRAGMA journal_mode=WAL; PRAGMA user_version=1;"));
  }
  const std::string path = "/tmp/fileA-0-0-2";
  write(path, build_submitted_job(SubmittedJob{"admin", 0, "hello", "5550001^|^", "", ""}));
  EXPECT_TRUE(queue_and_take(path).taken);
  EXPECT_FALSE(exists(path));
}

}  // namespace
}  // namespace msgcore
