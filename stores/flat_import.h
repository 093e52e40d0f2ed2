// The import of a store's old flat files (the record files earlier versions
// kept before the database) at the start of the store's daemon.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/sqlite_db.h"

namespace stores {

// One old file: where it is and how its records go into the database.
struct FlatFile {
  std::string path;  // appliance path
  // Inserts the records of the file's bytes; how many, or nothing when the
  // database refused one.
  std::function<std::optional<int>(std::string_view bytes)> insert_records;
};

struct FlatImport {
  int stored = 0;          // rows inserted from the files removed
  bool all_imported = false;  // at least one file was read, and every one read is gone
};

// Each file that can be read is imported in a transaction of its own and
// removed once all of its records are in; a file the database refused
// stays for the next start (reported). When every file read was imported,
// the other files matching leftover_glob (an appliance pattern) go too.
FlatImport import_flat_files(smsgw::Database& db, const std::vector<FlatFile>& files,
                             const char* leftover_glob);

}  // namespace stores
