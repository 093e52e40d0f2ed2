// The outbox database /var/Outbox/Outbox.db: its table and index, the
// upgrade of older tables (including the one with hdled second), the
// import of the old flat files, storing, trimming, the per-user listing and
// clearing. One OutboxStore owns the connection and its prepared statements
// for the daemon's life; "admin" sees and clears every user's rows.
//
// SQL errors are written to standard error as "SQL error: <text>" and the
// operation reports failure.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "outboxd/outbox_requests.h"
#include "common-quillon/sqlite_db.h"

namespace outboxd {

inline constexpr const char* kOutboxDb = "/var/Outbox/Outbox.db";
inline constexpr const char* kOutboxTempDb = "/var/Outbox/Outbox_temp.db";

struct StoreSettings {
  std::string db_path = kOutboxDb;  // appliance paths
  std::string temp_path = kOutboxTempDb;
  off_t trim_high = 819200;  // zero turns the trim off
  off_t trim_low = 409600;
};

class OutboxStore {
 public:
  explicit OutboxStore(StoreSettings settings = {});
  OutboxStore(const OutboxStore&) = delete;
  OutboxStore& operator=(const OutboxStore&) = delete;

  // Opens, upgrades or creates. False only when the file cannot be opened
  // (*error says why); a corrupt database is reported and served as it can.
  [[nodiscard]] bool open(std::string* error);

  // The old flat files; deletes every /var/Outbox/*.dat when one was read.
  // Returns the rows stored.
  int import_flat_files();

  // Trims when the file has grown too big, then stores the row.
  [[nodiscard]] bool store(const OutboxRecord& record);

  // Rows of the user (all for admin).
  long count(const std::string& user);
  long count_all();
  // At most ten rows from offset on, newest first by d_time.
  std::vector<std::vector<std::optional<std::string>>> page(const std::string& user, long offset);
  bool clear(const std::string& user);
  // True when the newest row (by rowid) holds the record (every value but
  // d_time) and was stored at or after not_before (a d_time text): a record
  // file whose row was committed by a store killed before it removed the
  // file.
  bool newest_row_is(const OutboxRecord& record, const std::string& not_before);

  void trim_if_large();

 private:
  void prepare_statements();
  bool insert_row(const OutboxRecord& record);
  bool report(const char* what);

  StoreSettings settings_;
  smsgw::Database db_;
  smsgw::Statement insert_, count_all_, count_user_, page_all_, page_user_, clear_all_,
      clear_user_, trim_;
};

}  // namespace outboxd
