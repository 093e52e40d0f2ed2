// What the two stores' databases share: the durability settings every
// connection runs with, and the form of an SQL error on standard error.
#pragma once

#include <string>

#include "common-quillon/sqlite_db.h"

namespace inboxd {

// Commit-per-message durability: the rollback journal with full syncs keeps
// every committed row across a killed process; EXTRA also syncs the
// directory once the journal is deleted, so that a power cut right after a
// commit cannot bring the journal back and roll the row out again. (WAL is
// not used: the trim rule and the forwarder measure the database file's
// size.) False when the settings could not be applied.
bool apply_durable_settings(smsgw::Database& db);

// "SQL error: <message>" on standard error.
void report_sql_error(const std::string& message);

}  // namespace inboxd
