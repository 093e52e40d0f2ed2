// Opening, upgrading, creating and trimming the stores' databases.
#include "stores/store_database.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "common-quillon/appliance_files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/parsing.h"
#include "common-quillon/root_path.h"

namespace stores {
namespace {

// The definition of the first table, and its name.
std::optional<std::pair<std::string, std::string>> first_table(smsgw::Database& db) {
  smsgw::Statement s =
      db.prepare("SELECT sql, name FROM sqlite_master WHERE type='table' ORDER BY rowid LIMIT 1");
  if (!s || s.step() != SQLITE_ROW) return std::nullopt;
  return std::make_pair(s.column_text(0), s.column_text(1));
}

bool create_table_if_missing(smsgw::Database& db, const StoreTable& table) {
  smsgw::Statement s = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
  if (!s) return report(db, "schema");
  s.bind(1, std::string_view(table.name));
  int rc = s.step();
  if (rc == SQLITE_ROW) return true;
  // Only SQLITE_DONE means that the table is absent; any other code here is an error, and nothing
  // is created on the strength of it.
  if (rc != SQLITE_DONE) return report(db, "schema");
  return db.exec(table.create_sql) || report(db, "create table");
}

// Binds one old row into insert: each old column where the table puts it,
// NULLs and columns the old table lacks as their defaults.
void bind_upgraded_row(smsgw::Statement& insert, smsgw::Statement& old_row,
                       const StoreTable& table, std::string_view old_definition) {
  std::vector<bool> filled(static_cast<size_t>(table.columns), false);
  for (int c = 0; c < old_row.column_count() && c < table.columns; ++c) {
    if (old_row.column_is_null(c)) continue;
    // new_position must return 0 to columns - 1, since the result indexes filled; SQLite counts
    // parameters from 1, hence to + 1 below.
    int to = table.new_position ? table.new_position(c, old_definition) : c;
    sqlite3_bind_value(insert.get(), to + 1, sqlite3_column_value(old_row.get(), c));
    filled[static_cast<size_t>(to)] = true;
  }
  // With four columns and an old row (2, NULL, 'x') whose last two columns trade places, c = 2
  // fills position 1, the NULL at c = 1 is skipped, and positions 2 and 3 get their defaults here.
  for (int c = 0; c < table.columns; ++c) {
    if (filled[static_cast<size_t>(c)]) continue;
    const ColumnDefault& d = table.defaults[c];
    if (d.integer)
      insert.bind(c + 1, static_cast<int64_t>(std::atoi(d.value)));
    else
      insert.bind(c + 1, std::string_view(d.value));
  }
}

// Copies the rows of the old table into a fresh database at temp_host_path;
// false, reported, when any step fails (the fresh database is then left for
// the next attempt to remove).
bool copy_into_fresh_database(smsgw::Database& db, const std::string& temp_host_path,
                              const StoreTable& table, const std::string& old_name,
                              std::string_view old_definition) {
  ::unlink(temp_host_path.c_str());
  smsgw::Database temp;
  if (!temp.open(temp_host_path) || !temp.exec(table.create_sql)) {
    report_sql_error("upgrade: " + temp.message());
    return false;
  }
  smsgw::Statement old_rows = db.prepare("SELECT * FROM " + smsgw::quote_identifier(old_name));
  smsgw::Statement insert = temp.prepare(table.insert_sql);
  if (!old_rows || !insert) return report(db, "upgrade");
  smsgw::Transaction tx(temp);
  int rc;
  while ((rc = old_rows.step()) == SQLITE_ROW) {
    bind_upgraded_row(insert, old_rows, table, old_definition);
    if (!insert.run()) {
      report_sql_error("upgrade: " + temp.message());
      return false;
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert.reset();
  }
  // The loop also ends on a read error. Without the SQLITE_DONE check a partial copy would be
  // committed and then replace the complete old file.
  if (rc != SQLITE_DONE || !tx.commit()) {
    report_sql_error("upgrade: " + db.message());
    return false;
  }
  return true;
}

// An old table of six columns or fewer is copied into a fresh database,
// which then replaces the file: rename() does that in one step, so there
// is never a moment without a database.
bool upgrade_if_old(smsgw::Database& db, const std::string& host_path,
                    const std::string& temp_host_path, const StoreTable& table) {
  auto old = first_table(db);
  if (!old) return true;  // empty or unreadable: the creation of the table tells
  size_t columns = 1;
  // Columns are counted as commas plus one: (n INTEGER, b TEXT, a TEXT) has two commas, so three
  // columns, and is upgraded; six commas make seven and leave the table alone.
  for (char c : old->first) columns += c == ',';
  if (columns > 6) return true;
  if (!copy_into_fresh_database(db, temp_host_path, table, old->second, old->first)) return false;
  // Closed first, because an open connection would stay on the replaced file and not move to the
  // one now at host_path.
  db.close();
  if (smsgw::file_system().rename(temp_host_path.c_str(), host_path.c_str()) != 0)
    std::perror("upgrade: rename");
  // If the rename failed, host_path still names the old file, so that database is opened again.
  if (!db.open(host_path, false)) return false;
  // The busy timeout and the synchronous setting belong to a connection, so the new one needs them
  // again.
  return apply_durable_settings(db);
}

}  // namespace

bool apply_durable_settings(smsgw::Database& db) {
  sqlite3_busy_timeout(db.get(), 5000);
  return db.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA;");
}

void report_sql_error(const std::string& message) {
  smsgw::diagnostic("SQL error: %s\n", message.c_str());
}

bool report(smsgw::Database& db, const char* what) {
  report_sql_error(std::string(what) + ": " + db.message());
  return false;
}

void prepare(smsgw::Database& db, smsgw::Statement& statement, const std::string& sql) {
  statement = db.prepare(sql);
  if (!statement) report(db, "prepare");
}

bool open_store_database(smsgw::Database& db, std::string_view db_path,
                         std::string_view temp_path, const StoreTable& table, std::string* error) {
  const std::string host_path = smsgw::root_path(db_path);
  const std::string temp_host_path = smsgw::root_path(temp_path);
  // Asked before the open, which can create the file; a new file has no old table to upgrade.
  bool existed = ::access(host_path.c_str(), F_OK) == 0;
  if (!db.open(host_path)) {
    *error = db.message();
    return false;
  }
  if (!apply_durable_settings(db)) report(db, "settings");
  if (existed) (void)upgrade_if_old(db, host_path, temp_host_path, table);
  // The upgrade closes db and may fail to reopen it, so an earlier successful open is not enough.
  if (!db.is_open()) {
    *error = db.message();
    return false;
  }
  (void)create_table_if_missing(db, table);
  return true;
}

long count_rows(smsgw::Database& db, smsgw::Statement& count) {
  long n = 0;
  if (count && count.step() == SQLITE_ROW)
    n = static_cast<long>(count.column_int(0));
  else
    report(db, "count");
  // A SELECT not run to its end keeps its read lock, so the reset is needed even though one row
  // was all that was wanted.
  count.reset();
  return n;
}

Rows page_rows(smsgw::Database& db, smsgw::Statement& page, int columns) {
  Rows rows;
  int rc;
  while ((rc = page.step()) == SQLITE_ROW) {
    std::vector<std::optional<std::string>> values;
    for (int c = 0; c < columns; ++c) values.push_back(page.column_optional_text(c));
    rows.push_back(std::move(values));
  }
  // Rows read before a failed step are still returned, so a short page can mean an error as well
  // as the end.
  if (rc != SQLITE_DONE) report(db, "listing");
  page.reset();
  return rows;
}

void delete_oldest(smsgw::Database& db, smsgw::Statement& trim, long rows) {
  if (!trim || rows <= 0) return;
  trim.bind(1, static_cast<int64_t>(rows));
  if (!trim.run()) report(db, "trim");
  trim.reset();
  // Deleting only frees pages inside the file; VACUUM gives them back, which trim_if_large relies
  // on when it measures the size again.
  if (!db.exec("VACUUM")) report(db, "vacuum");
}

bool trim_if_large(smsgw::Database& db, smsgw::Statement& trim, const std::string& db_path,
                   off_t high, off_t low, const std::function<long()>& count) {
  // A high of zero or less turns trimming off.
  if (high <= 0 || get_file_size(db_path.c_str()) < high) return false;
  // Rows are counted afresh for each step: of 1000 rows 700 go, and if the file is still too big,
  // 300 * 2 / 10 = 60 more, leaving 240. A single row gives 7 / 10 = 0, and delete_oldest then
  // does nothing.
  delete_oldest(db, trim, count() * 7 / 10);
  if (get_file_size(db_path.c_str()) >= low) delete_oldest(db, trim, count() * 2 / 10);
  return true;
}

}  // namespace stores
