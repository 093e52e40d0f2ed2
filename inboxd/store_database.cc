// Durability settings and error reports of the stores' databases.
#include "inboxd/store_database.h"

#include <cstdio>

namespace inboxd {

bool apply_durable_settings(smsgw::Database& db) {
  sqlite3_busy_timeout(db.get(), 5000);
  return db.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA;");
}

void report_sql_error(const std::string& message) {
  std::fprintf(stderr, "SQL error: %s\n", message.c_str());
}

}  // namespace inboxd
