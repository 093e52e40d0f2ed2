// The inbox database /var/Inbox/Inbox.db: its table and indexes, the
// upgrade of older six-column tables, the import of the old flat files,
// storing, trimming, listing, clearing, and the rows that the forwarder
// and the receive API take. One InboxStore owns the connection and every
// prepared statement for the daemon's life.
//
// Every SQL error is written to standard error as "SQL error: <text>" and
// the operation reports failure; the daemon goes on with its next request.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inboxd/inbox_requests.h"
#include "inboxd/recv_api.h"
#include "common-quillon/sqlite_db.h"

namespace inboxd {

inline constexpr const char* kInboxDb = "/var/Inbox/Inbox.db";
inline constexpr const char* kInboxTempDb = "/var/Inbox/Inbox_temp.db";

inline constexpr const char* kStatusNew = "0";
inline constexpr const char* kStatusDelivered = "1";
inline constexpr const char* kStatusWaiting = "2";

struct StoreSettings {
  std::string db_path = kInboxDb;        // appliance paths
  std::string temp_path = kInboxTempDb;
  int modem_count = 1;
  // The database file size at which the oldest 70% go, and the size above
  // which, after that, another 20% go. Zero turns the trim off.
  off_t trim_high = 819200;
  off_t trim_low = 409600;
};

// Settings for a unit with modem_count modems.
StoreSettings default_store_settings(int modem_count);

// One row of the table, for the forward file.
struct WaitingRow {
  int64_t rowid = 0;
  int modem_number = 0;
  std::string sender, date, time, text;
};

class InboxStore {
 public:
  explicit InboxStore(StoreSettings settings);
  InboxStore(const InboxStore&) = delete;
  InboxStore& operator=(const InboxStore&) = delete;

  // Opens the database: upgrades an old table, creates a missing one,
  // prepares the statements and loads the counts. False only when the file
  // cannot be opened at all (*error says why); a corrupt database is
  // reported and the store serves what it can.
  [[nodiscard]] bool open(std::string* error);

  // Imports the old flat files of the unit and deletes every
  // /var/Inbox/*.dat when one was read. Returns the rows stored.
  int import_flat_files();

  // Trims when the file has grown too big (unless trim is false: the
  // caller has just done it), then stores one received message with the
  // given status. The text's quotes become backquotes.
  [[nodiscard]] bool store(const ReceivedMessage& message, const char* status, bool trim = true);

  // The highest rowid of the table, 0 when it is empty; nothing on an SQL
  // error.
  std::optional<int64_t> max_rowid();
  // Whether a row above rowid bound holds exactly this message as store()
  // writes it; nothing on an SQL error.
  std::optional<bool> has_row_after(int64_t bound, const ReceivedMessage& message);

  // Rows per modem number (entry n - 1 for modem n), as stored.
  const ModemCounts& counts() const { return counts_; }

  // Rows first .. first + 9 of a modem, newest first, each the seven
  // column values (NULL as nothing).
  std::vector<std::vector<std::optional<std::string>>> page(int modem, long first);

  // Deletes every row of a modem, then VACUUM.
  bool clear(int modem);

  // The rowid of the row the last successful store() inserted.
  int64_t last_stored_rowid() const { return last_rowid_; }

  // The rows waiting for the forwarder, in the order stored. They stay
  // waiting until the forwarder confirms them (mark_delivered).
  std::vector<WaitingRow> waiting_rows();

  // Unread rows matching the selection (the limit applies to select only).
  long count_unread(const Selection& selection);
  std::vector<RecvRow> select_unread(const Selection& selection);
  // Marks the given rows delivered, in one transaction.
  bool mark_delivered(const std::vector<int64_t>& rowids);

  // The trim as it runs before a store; public for tests.
  void trim_if_large();

 private:
  bool insert_row(const ReceivedMessage& message, const char* status);
  void prepare_statements();
  void load_counts();
  void bind_selection(smsgw::Statement& stmt, const Selection& selection);
  bool report(const char* what);

  StoreSettings settings_;
  smsgw::Database db_;
  ModemCounts counts_{};
  int64_t last_rowid_ = 0;
  smsgw::Statement insert_, count_all_, count_by_modem_, page_newest_, page_oldest_, clear_,
      trim_, waiting_, unread_count_, unread_select_, mark_one_, max_rowid_, row_after_;
};

}  // namespace inboxd
