// The pending-job database /var/Jobs/PendingJobs.db: one table, job_table,
// and the statements the queue runs on it. Every value goes in as a bound
// parameter. Owns the connection and its prepared statements.
//
//   | Column      | Type          | Content                                 |
//   |-------------|---------------|-----------------------------------------|
//   | job_header  | varchar(300)  | the request that queued the job         |
//   | modem_index | INTEGER       | 1..8, or 0 for any modem                |
//   | priority    | INTEGER       | 1 low, 2 normal, 3 urgent               |
//   | dt_time     | datetime      | "%02d/%02d/%02d:%02d:%02d:%02d" (yy/mm/ |
//   |             |               | dd:hh:mm:ss)                            |
//   | job_data    | varchar(5120) | the job file's text, "'" stored as "`"  |
//
// Durability: write-ahead log with full synchronisation, so that a row
// whose insert returned survives the process being killed (and a power
// cut); rows are taken in rowid order, which is the order of queueing.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace msgcore {

inline constexpr const char* kPendingJobsPath = "/var/Jobs/PendingJobs.db";
inline constexpr const char* kJobTable = "job_table";

struct JobRow {
  int64_t rowid = 0;
  std::string header;
  int modem_index = 0;
  int priority = 2;
  std::string dt_time;
  std::string data;
};

class PendingJobsStore {
 public:
  // init_sqlite: opens the database, creating it and its table when they
  // do not exist. On failure returns nothing with error set to
  // SQLite's message.
  static std::unique_ptr<PendingJobsStore> open(std::string& error);
  // The same on a connection that msgcore's start-up opened (and created
  // the table on); the connection stays the caller's and must outlive the
  // store.
  static std::unique_ptr<PendingJobsStore> attach(sqlite3* db, std::string& error);
  ~PendingJobsStore();
  PendingJobsStore(const PendingJobsStore&) = delete;
  PendingJobsStore& operator=(const PendingJobsStore&) = delete;

  // The insert's SQL text (with its parameters as "?"), for the trace.
  static const char* insert_sql();

  bool insert(std::string_view header, int modem_index, int priority, std::string_view dt_time,
              std::string_view data);

  // The oldest row of this priority whose modem index has its bit set in
  // modem_mask (bit i for modem index i) and whose rowid is above after.
  std::optional<JobRow> first(int priority, uint32_t modem_mask, int64_t after = 0);

  // Deletes exactly the row with that rowid, and only while its header,
  // priority, modem index and time still equal the remembered ones.
  bool delete_row(const JobRow& row);

  // Counts; nothing on an SQL error.
  std::optional<int> count(int modem_index, int priority);
  std::optional<int> count_priority(int priority);
  std::optional<int> count_all();

  // Cancellation: priority > 0 deletes that priority's rows, 0 all rows.
  bool delete_priority(int priority);

  // Frees the space of deleted rows.
  void vacuum();

  // Size in bytes of the database as SQLite sees it (its pages, those
  // still in the write-ahead log included); nothing on an SQL error.
  std::optional<long long> size();

  // The lengths of PendingJobs.db and of its write-ahead log (0 for a file
  // that is not there), asked for without their times: on file systems
  // with fine-grained timestamps a look at a file's times makes its next
  // write dirty its inode, and a sync of the log would then write the inode
  // too, at every commit.
  struct Files {
    long long database = 0;
    long long log = 0;
  };
  static Files file_sizes();

 private:
  PendingJobsStore(sqlite3* db, bool owned) : db_(db), owned_(owned) {}
  static std::unique_ptr<PendingJobsStore> finish_open(std::unique_ptr<PendingJobsStore> store,
                                                       std::string& error);
  bool prepare_all();
  bool step_done(sqlite3_stmt* st);
  std::optional<int> single_int(sqlite3_stmt* st);

  sqlite3* db_ = nullptr;
  bool owned_ = false;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* first_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* count_priority_ = nullptr;
  sqlite3_stmt* count_all_ = nullptr;
  sqlite3_stmt* size_ = nullptr;
};

// The pragmas of the queue, also used by the benchmark's direct baseline.
inline constexpr const char* kPendingJobsPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
inline constexpr const char* kCreateJobTable =
    "create table job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER,  "
    "dt_time datetime, job_data varchar(5120))";

// Creates job_table when the database lacks it: a new file, or one whose
// first start failed before the table was made (which must not keep every
// later start from queueing). False, reported, when that fails.
bool create_job_table_if_missing(sqlite3* db);

}  // namespace msgcore
