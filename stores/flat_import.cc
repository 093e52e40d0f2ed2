// Old flat files into the database, one transaction a file.
#include "stores/flat_import.h"

#include <glob.h>

#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"
#include "stores/store_database.h"

namespace stores {
namespace {

// Moves the records of old files into the database file by file, then clears away leftovers by
// pattern. Each file that can be read gets its own transaction, so one refusal does not undo files
// already stored, but it does keep the leftovers in place.
void remove_matching(const char* appliance_pattern) {
  glob_t g{};
  if (::glob(smsgw::root_path(appliance_pattern).c_str(), 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) (void)smsgw::remove_file(g.gl_pathv[i]);
  ::globfree(&g);
}

}  // namespace

FlatImport import_flat_files(smsgw::Database& db, const std::vector<FlatFile>& files,
                             const char* leftover_glob) {
  FlatImport result;
  bool any_read = false;
  bool all_stored = true;
  for (const FlatFile& file : files) {
    auto bytes = smsgw::read_file(file.path);
    if (!bytes) continue;
    any_read = true;
    smsgw::Transaction tx(db);
    std::optional<int> inserted = file.insert_records(*bytes);
    // The file is removed only after the commit, so a refused record or a failed commit leaves it
    // on disk.
    if (inserted && tx.commit()) {
      result.stored += *inserted;
      (void)smsgw::remove_file(file.path);
    } else {
      report(db, "import");
      all_stored = false;
    }
  }
  result.all_imported = any_read && all_stored;
  if (result.all_imported) remove_matching(leftover_glob);
  return result;
}

}  // namespace stores
