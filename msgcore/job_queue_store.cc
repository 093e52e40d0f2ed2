// SQLite statements of the pending-job queue.
#include "msgcore/job_queue_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "common-quillon/debug_log.h"
#include "common-quillon/root_path.h"

namespace msgcore {
namespace {

void report(sqlite3* db) { smsgw::diagnostic("SQL error: %s\n", sqlite3_errmsg(db)); }

// A string_view needn't end in a null byte, so its length is passed; SQLITE_TRANSIENT makes SQLite
// copy the text before the call returns.
void bind_text(sqlite3_stmt* st, int index, std::string_view text) {
  sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The text is fetched before its length, since fetching may convert the value and change the byte
// count. A NULL column gives an empty string.
std::string column_text(sqlite3_stmt* st, int column) {
  const unsigned char* text = sqlite3_column_text(st, column);
  int n = sqlite3_column_bytes(st, column);
  return text ? std::string(reinterpret_cast<const char*>(text), n) : std::string();
}

}  // namespace

bool create_job_table_if_missing(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1", -1,
                              &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, kJobTable, -1, SQLITE_STATIC);
    rc = sqlite3_step(st);
  }
  sqlite3_finalize(st);
  // SQLITE_ROW means the table exists and SQLITE_DONE that it doesn't; another code is a failed
  // lookup, which must not lead to a create.
  if (rc == SQLITE_ROW) return true;
  char* message = nullptr;
  if (rc == SQLITE_DONE && sqlite3_exec(db, kCreateJobTable, nullptr, nullptr, &message) == SQLITE_OK)
    return true;
  // message is set only by a failed create; after a failed lookup it is null and the connection's
  // own error text is used.
  smsgw::diagnostic("SQL error: %s\n", message ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  return false;
}

std::unique_ptr<PendingJobsStore> PendingJobsStore::open(std::string& error) {
  std::string path = smsgw::root_path(kPendingJobsPath);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite normally hands back a connection even when opening fails; it carries the error text
    // and still has to be closed.
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return nullptr;
  }
  return finish_open(std::unique_ptr<PendingJobsStore>(new PendingJobsStore(db, true)), error);
}

std::unique_ptr<PendingJobsStore> PendingJobsStore::attach(sqlite3* db, std::string& error) {
  if (!db) {
    error = "database not open";
    return nullptr;
  }
  // With owned false the destructor finalizes the statements but leaves the caller's connection
  // open.
  return finish_open(std::unique_ptr<PendingJobsStore>(new PendingJobsStore(db, false)), error);
}

std::unique_ptr<PendingJobsStore> PendingJobsStore::finish_open(
    std::unique_ptr<PendingJobsStore> store, std::string& error) {
  sqlite3* db = store->db_;
  sqlite3_busy_timeout(db, 2000);
  char* message = nullptr;
  if (sqlite3_exec(db, kPendingJobsPragmas, nullptr, nullptr, &message) != SQLITE_OK) {
    smsgw::diagnostic("SQL error: %s\n", message ? message : "");
    sqlite3_free(message);
  }
  // The result can be ignored: without the table, prepare_all fails and the open with it.
  create_job_table_if_missing(db);
  if (!store->prepare_all()) {
    // The text is copied before the return destroys the store, which may close the connection.
    error = sqlite3_errmsg(db);
    return nullptr;
  }
  return store;
}

PendingJobsStore::~PendingJobsStore() {
  // Statements go first, as sqlite3_close refuses a connection that still has some. Those never
  // prepared are null, which finalize accepts.
  for (sqlite3_stmt* st : {insert_, first_, delete_, count_, count_priority_, count_all_, size_})
    sqlite3_finalize(st);
  if (owned_) sqlite3_close(db_);
}

const char* PendingJobsStore::insert_sql() {
  return "insert into job_table (job_header, modem_index, priority, dt_time, job_data) "
         "values (?1, ?2, ?3, ?4, ?5)";
}

bool PendingJobsStore::prepare_all() {
  // first_ tests a modem's bit by shifting the mask: mask 5 accepts index 2, since (5 >> 2) & 1 is
  // 1, but not index 1, since (5 >> 1) & 1 is 0. The range 0 to 31 keeps the shift within the
  // mask's 32 bits.
  struct {
    sqlite3_stmt** st;
    const char* sql;
  } statements[] = {
      {&insert_, insert_sql()},
      {&first_,
       "select rowid, job_header, modem_index, priority, dt_time, job_data from job_table "
       "where priority = ?1 and modem_index between 0 and 31 and ((?2 >> modem_index) & 1) = 1 "
       "and rowid > ?3 order by rowid limit 1"},
      {&delete_,
       "delete from job_table where rowid = ?1 and job_header = ?2 and priority = ?3 and "
       "modem_index = ?4 and dt_time = ?5"},
      {&count_, "select count(*) from job_table where (modem_index = ?1 AND priority = ?2)"},
      {&count_priority_, "select count(*) from job_table where priority = ?1"},
      {&count_all_, "select count(*) from job_table"},
      {&size_, "select page_count * page_size from pragma_page_count(), pragma_page_size()"},
  };
  for (auto& s : statements)
    if (sqlite3_prepare_v2(db_, s.sql, -1, s.st, nullptr) != SQLITE_OK) {
      report(db_);
      return false;
    }
  return true;
}

bool PendingJobsStore::step_done(sqlite3_stmt* st) {
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (rc == SQLITE_DONE) return true;
  report(db_);
  return false;
}

// A count(*) query yields exactly one row even for an empty table, so no row means an error, never
// zero.
std::optional<int> PendingJobsStore::single_int(sqlite3_stmt* st) {
  std::optional<int> out;
  if (sqlite3_step(st) == SQLITE_ROW)
    out = sqlite3_column_int(st, 0);
  else
    report(db_);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return out;
}

bool PendingJobsStore::insert(std::string_view header, int modem_index, int priority,
                              std::string_view dt_time, std::string_view data) {
  bind_text(insert_, 1, header);
  sqlite3_bind_int(insert_, 2, modem_index);
  sqlite3_bind_int(insert_, 3, priority);
  bind_text(insert_, 4, dt_time);
  bind_text(insert_, 5, data);
  return step_done(insert_);
}

std::optional<JobRow> PendingJobsStore::first(int priority, uint32_t modem_mask, int64_t after) {
  sqlite3_bind_int(first_, 1, priority);
  // Bound as 64 bits, so a mask with bit 31 set stays positive.
  sqlite3_bind_int64(first_, 2, modem_mask);
  sqlite3_bind_int64(first_, 3, after);
  std::optional<JobRow> row;
  int rc = sqlite3_step(first_);
  if (rc == SQLITE_ROW) {
    row.emplace();
    row->rowid = sqlite3_column_int64(first_, 0);
    row->header = column_text(first_, 1);
    row->modem_index = sqlite3_column_int(first_, 2);
    row->priority = sqlite3_column_int(first_, 3);
    row->dt_time = column_text(first_, 4);
    row->data = column_text(first_, 5);
  } else if (rc != SQLITE_DONE) {
    report(db_);
  }
  sqlite3_reset(first_);
  sqlite3_clear_bindings(first_);
  return row;
}

bool PendingJobsStore::delete_row(const JobRow& row) {
  sqlite3_bind_int64(delete_, 1, row.rowid);
  bind_text(delete_, 2, row.header);
  sqlite3_bind_int(delete_, 3, row.priority);
  sqlite3_bind_int(delete_, 4, row.modem_index);
  bind_text(delete_, 5, row.dt_time);
  if (!step_done(delete_)) return false;
  // A delete that matches no row still ends in SQLITE_DONE; only the change count shows whether
  // the row was there.
  return sqlite3_changes(db_) == 1;
}

std::optional<int> PendingJobsStore::count(int modem_index, int priority) {
  sqlite3_bind_int(count_, 1, modem_index);
  sqlite3_bind_int(count_, 2, priority);
  return single_int(count_);
}

std::optional<int> PendingJobsStore::count_priority(int priority) {
  sqlite3_bind_int(count_priority_, 1, priority);
  return single_int(count_priority_);
}

std::optional<int> PendingJobsStore::count_all() { return single_int(count_all_); }

bool PendingJobsStore::delete_priority(int priority) {
  sqlite3_stmt* st = nullptr;
  // Any value not above 0 deletes all rows; JobQueue::cancel turns negative ones away beforehand.
  const char* sql = priority > 0 ? "delete from job_table where (priority = ?1)" : "delete from job_table";
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) {
    report(db_);
    return false;
  }
  if (priority > 0) sqlite3_bind_int(st, 1, priority);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    report(db_);
    return false;
  }
  return true;
}

// VACUUM fails while another statement on the connection is unfinished, so it depends on the other
// methods resetting theirs. A failure is only reported; the rows stay deleted.
void PendingJobsStore::vacuum() {
  char* message = nullptr;
  if (sqlite3_exec(db_, "VACUUM", nullptr, nullptr, &message) != SQLITE_OK) {
    smsgw::diagnostic("SQL error: %s\n", message ? message : "");
    sqlite3_free(message);
  }
}

namespace {

long long length_of(const std::string& host_path) {
  struct statx st {};
  // The mask tells whether the file system supplied the size at all. A database length of 0 makes
  // queue() answer no_database.
  if (::statx(AT_FDCWD, host_path.c_str(), 0, STATX_SIZE, &st) != 0 || !(st.stx_mask & STATX_SIZE))
    return 0;
  return static_cast<long long>(st.stx_size);
}

}  // namespace

PendingJobsStore::Files PendingJobsStore::file_sizes() {
  std::string path = smsgw::root_path(kPendingJobsPath);
  // SQLite names the write-ahead log after the database, with "-wal" added.
  return {length_of(path), length_of(path + "-wal")};
}

// For example, 2560 pages of 4096 bytes make 10485760, one byte over kMaxPendingJobsBytes.
std::optional<long long> PendingJobsStore::size() {
  std::optional<long long> out;
  if (sqlite3_step(size_) == SQLITE_ROW)
    out = sqlite3_column_int64(size_, 0);
  else
    report(db_);
  sqlite3_reset(size_);
  return out;
}

}  // namespace msgcore
