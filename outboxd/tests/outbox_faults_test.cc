// Fault loop over storing a sent message's record: for every N the Nth
// write, rename or sync (of the database, its journal, the record file's
// removal or the count file) fails while outboxd opens its store and takes
// an "add" request. The record already stored survives, the database stays
// whole, the new record is in exactly one place (its row or its file, kept
// for a later attempt), the count file is whole, and whatever did not
// happen is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common-quillon/appliance_files.h"
#include "common-quillon/file_faults.h"
#include "common-quillon/root_path.h"
#include "outboxd/outbox_requests.h"
#include "outboxd/outbox_server.h"
#include "outboxd/outbox_store.h"

namespace outboxd {
namespace {

namespace fs = std::filesystem;

// Opens the store and takes "add path" as msgcore sends it.
void open_and_add(const std::string& path) {
  OutboxStore store;
  std::string error;
  if (!store.open(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return;
  }
  OutboxServer server(store);
  server.on_store_request("add " + path + std::string(1, '\0'));
}

struct Seen {
  bool whole = false;
  std::vector<std::string> texts;
};

Seen look_into(const std::string& host_db) {
  Seen s;
  smsgw::Database db;
  if (!db.open(host_db, false)) return s;
  smsgw::Statement check = db.prepare("PRAGMA integrity_check");
  s.whole = check && check.step() == SQLITE_ROW && check.column_text(0) == "ok";
  smsgw::Statement rows = db.prepare("SELECT sms_txt FROM outbox ORDER BY rowid");
  while (rows && rows.step() == SQLITE_ROW) s.texts.push_back(rows.column_text(0));
  return s;
}

class OutboxFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/outbox-faults-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    root_ = dir;
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    smsgw::reload_root_for_tests();
  }
  void TearDown() override {
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
    fs::remove_all(root_);
  }
  void fresh_unit_with_one_record() {
    fs::remove_all(root_ + "/var");
    for (const char* d : {"/var/Outbox", "/var/run", "/var/tmp"}) fs::create_directories(root_ + d);
    ASSERT_TRUE(smsgw::replace_file("/var/tmp/rec1", build_record_file(",A", 0, 0, 1, "first", "admin")));
    open_and_add("/var/tmp/rec1");
    ASSERT_FALSE(smsgw::file_exists("/var/tmp/rec1"));
  }
  std::string root_;
};

TEST_F(OutboxFaults, AFailingWriteRenameOrSyncWhileStoringLosesNoRecordAndTearsNothing) {
  const std::string record = build_record_file(",B", 0, 0, 2, "second", "admin");
  int n = 1;
  for (;; ++n) {
    fresh_unit_with_one_record();
    ASSERT_TRUE(smsgw::replace_file("/var/tmp/rec2", record));
    smsgw::FaultInjectingFileSystem faults(n);
    std::string said;
    {
      smsgw::ScopedFileSystem files(faults);
      smsgw::ScopedSqliteFaults sqlite(faults);
      ::testing::internal::CaptureStderr();
      open_and_add("/var/tmp/rec2");
      said = ::testing::internal::GetCapturedStderr();
    }
    Seen seen = look_into(root_ + "/var/Outbox/Outbox.db");
    bool file_kept = smsgw::file_exists("/var/tmp/rec2");
    std::string count = smsgw::read_file("/var/run/outbox_count").value_or("");
    if (!faults.fired()) {
      EXPECT_EQ(seen.texts, (std::vector<std::string>{"first", "second"}));
      EXPECT_FALSE(file_kept);
      EXPECT_EQ(count, "2");
      break;
    }
    const std::string at = "failing call " + std::to_string(n) + ": " + faults.failed_call();
    EXPECT_TRUE(seen.whole) << at;
    ASSERT_FALSE(seen.texts.empty()) << at;
    EXPECT_EQ(seen.texts[0], "first") << at;
    bool stored = seen.texts.size() == 2;
    if (stored) {
      EXPECT_EQ(seen.texts[1], "second") << at;
    }
    EXPECT_LE(seen.texts.size(), 2u) << at;
    EXPECT_NE(stored, file_kept) << at << ": the record must be in exactly one place";
    if (file_kept) {
      EXPECT_EQ(smsgw::read_file("/var/tmp/rec2").value_or(""), record) << at;
    }
    EXPECT_TRUE(count == std::to_string(seen.texts.size()) || count == "1") << at << ": " << count;
    bool all_done = stored && count == "2";
    if (!all_done) {
      EXPECT_FALSE(said.empty()) << at << " went unreported";
    }
    // A kept record is stored by the next "add" of it, once.
    if (file_kept) {
      open_and_add("/var/tmp/rec2");
      EXPECT_EQ(look_into(root_ + "/var/Outbox/Outbox.db").texts.size(), 2u) << at;
      EXPECT_FALSE(smsgw::file_exists("/var/tmp/rec2")) << at;
      EXPECT_EQ(smsgw::read_file("/var/run/outbox_count").value_or(""), "2") << at;
    }
  }
  EXPECT_GT(n, 5) << "the loop reached the store's writes and syncs";
}

}  // namespace
}  // namespace outboxd
