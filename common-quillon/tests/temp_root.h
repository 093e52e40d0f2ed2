// Shared by unit tests of the shared layer and the stores: a temporary
// appliance root (SMSGW_ROOT set to a fresh directory for each test, removed
// afterwards), a look into an SQLite file as a fresh process would see it,
// and SQL run on such a file directly.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "common-quillon/root_path.h"
#include "common-quillon/sqlite_db.h"

namespace smsgw::testing_support {

class TempRoot : public ::testing::Test {
 protected:
  // The appliance directories made in the fresh root.
  explicit TempRoot(std::initializer_list<const char*> dirs = {}) : dirs_(dirs) {}

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "smsgw-root-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    smsgw::reload_root_for_tests();
    make_dirs();
  }
  void TearDown() override {
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
    std::filesystem::remove_all(root_);
  }
  // Empties the root and makes the directories again.
  void fresh_root() {
    for (const auto& entry : std::filesystem::directory_iterator(root_))
      std::filesystem::remove_all(entry.path());
    make_dirs();
  }

  std::string root_;

 private:
  void make_dirs() {
    for (const char* d : dirs_) std::filesystem::create_directories(root_ + d);
  }
  std::vector<const char*> dirs_;
};

// What a new connection finds in the database file at host_path: whether
// it passes the integrity check, and the first column of every row of
// select_sql.
struct DatabaseSeen {
  bool whole = false;
  std::vector<std::string> values;
};

inline DatabaseSeen look_into(const std::string& host_path, const char* select_sql) {
  DatabaseSeen seen;
  smsgw::Database db;
  if (!db.open(host_path, false)) return seen;
  smsgw::Statement check = db.prepare("PRAGMA integrity_check");
  seen.whole = check && check.step() == SQLITE_ROW && check.column_text(0) == "ok";
  smsgw::Statement rows = db.prepare(select_sql);
  while (rows && rows.step() == SQLITE_ROW) seen.values.push_back(rows.column_text(0));
  return seen;
}

// Runs the SQL on the database file at host_path from a connection of its
// own, as an older version or another program would have left the file.
inline void run_sql(const std::string& host_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(host_path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
  sqlite3_free(err);
  sqlite3_close(db);
}

}  // namespace smsgw::testing_support
