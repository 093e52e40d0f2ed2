// What the two stores' databases share: the durability settings every
// connection runs with, the form of an SQL error on standard error, opening
// with the upgrade of an old table and the creation of a missing one,
// reading a count and a page of rows, and trimming a database that has
// grown too large.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "common-quillon/sqlite_db.h"
#include "stores/listing_file.h"

namespace stores {

// Commit-per-message durability: the rollback journal with full syncs keeps
// every committed row across a killed process; EXTRA also syncs the
// directory once the journal is deleted, so that a power cut right after a
// commit cannot bring the journal back and roll the row out again. (WAL is
// not used: the trim rule and the forwarder measure the database file's
// size.) False when the settings could not be applied.
bool apply_durable_settings(smsgw::Database& db);

// "SQL error: <message>" on standard error.
void report_sql_error(const std::string& message);

// Reports "<what>: <the database's message>"; false, so that a failing
// step can end with `return report(db, "...")`.
bool report(smsgw::Database& db, const char* what);

// Prepares sql into statement; a failure is reported and leaves it invalid.
void prepare(smsgw::Database& db, smsgw::Statement& statement, const std::string& sql);

// The first column of the one row that the (bound) statement gives, as a
// count; 0, reported as "count", when it gives none. The statement is
// reset either way.
long count_rows(smsgw::Database& db, smsgw::Statement& count);

// Every row that the (valid, bound) statement gives, its first `columns`
// values each; a failed step is reported as "listing". The statement is
// reset.
Rows page_rows(smsgw::Database& db, smsgw::Statement& page, int columns);

// The value an upgraded row gets in a column the old table did not fill.
struct ColumnDefault {
  bool integer;
  const char* value;
};

// A store's one table, and how a row of an older table of fewer columns
// is carried into it.
struct StoreTable {
  const char* name;
  const char* create_sql;
  const char* insert_sql;  // every column in order, as ?1..?columns
  const ColumnDefault* defaults;  // one for every column
  int columns;
  // Where column old_index of the old table goes, given the old table's
  // definition; nullptr keeps every column in its place.
  int (*new_position)(int old_index, std::string_view old_definition) = nullptr;
};

// Opens the database at db_path (an appliance path) with the durable
// settings. An existing database whose first table has six columns or
// fewer is first copied row by row into a fresh database at temp_path,
// which then replaces the
// file in one rename; then the table is created when missing. False, with
// *error set, when no database could be opened; a failed upgrade or
// creation is reported and the database served as it is.
bool open_store_database(smsgw::Database& db, std::string_view db_path,
                         std::string_view temp_path, const StoreTable& table, std::string* error);

// Deletes `rows` rows with trim (which takes the number as ?1) and compacts
// the file.
void delete_oldest(smsgw::Database& db, smsgw::Statement& trim, long rows);

// The oldest rows go first, so that the newest are always kept: once the
// file at db_path (an appliance path) has reached high bytes, 70% of the
// rows are deleted, and 20% more when it is still at low bytes or above.
// count tells how many rows there are at that moment. False when nothing
// had to go.
bool trim_if_large(smsgw::Database& db, smsgw::Statement& trim, const std::string& db_path,
                   off_t high, off_t low, const std::function<long()>& count);

}  // namespace stores
