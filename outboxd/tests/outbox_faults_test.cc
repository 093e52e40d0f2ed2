// Fault loop over storing a sent message's record: for every N the Nth
// write, rename or sync (of the database, its journal, the record file's
// removal or the count file) fails while outboxd opens its store and takes
// an "add" request. The record already stored survives, the database stays
// whole, the new record is in exactly one place (its row or its file, kept
// for a later attempt), the count file is whole, and whatever did not
// happen is reported.
#include <gtest/gtest.h>

#include <cstdio>

#include "common-quillon/appliance_files.h"
#include "common-quillon/file_faults.h"
#include "common-quillon/root_path.h"
#include "common-quillon/tests/temp_root.h"
#include "outboxd/outbox_requests.h"
#include "outboxd/outbox_server.h"
#include "outboxd/outbox_store.h"

namespace outboxd {
namespace {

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

class OutboxFaults : public smsgw::testing_support::TempRoot {
 protected:
  OutboxFaults() : TempRoot({"/var/Outbox", "/var/run", "/var/tmp"}) {}
  void fresh_unit_with_one_record() {
    fresh_root();
    ASSERT_TRUE(smsgw::replace_file("/var/tmp/rec1", build_record_file(",A", 0, 0, 1, "first", "admin")));
    open_and_add("/var/tmp/rec1");
    ASSERT_FALSE(smsgw::file_exists("/var/tmp/rec1"));
  }
  std::vector<std::string> stored_texts(bool* whole = nullptr) const {
    auto seen = smsgw::testing_support::look_into(root_ + "/var/Outbox/Outbox.db",
                                                  "SELECT sms_txt FROM outbox ORDER BY rowid");
    if (whole) *whole = seen.whole;
    return seen.values;
  }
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
    bool whole = false;
    std::vector<std::string> texts = stored_texts(&whole);
    bool file_kept = smsgw::file_exists("/var/tmp/rec2");
    std::string count = smsgw::read_file("/var/run/outbox_count").value_or("");
    if (!faults.fired()) {
      EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
      EXPECT_FALSE(file_kept);
      EXPECT_EQ(count, "2");
      break;
    }
    const std::string at = "failing call " + std::to_string(n) + ": " + faults.failed_call();
    EXPECT_TRUE(whole) << at;
    ASSERT_FALSE(texts.empty()) << at;
    EXPECT_EQ(texts[0], "first") << at;
    bool stored = texts.size() == 2;
    if (stored) {
      EXPECT_EQ(texts[1], "second") << at;
    }
    EXPECT_LE(texts.size(), 2u) << at;
    EXPECT_NE(stored, file_kept) << at << ": the record must be in exactly one place";
    if (file_kept) {
      EXPECT_EQ(smsgw::read_file("/var/tmp/rec2").value_or(""), record) << at;
    }
    EXPECT_TRUE(count == std::to_string(texts.size()) || count == "1") << at << ": " << count;
    bool all_done = stored && count == "2";
    if (!all_done) {
      EXPECT_FALSE(said.empty()) << at << " went unreported";
    }
    // A kept record is stored by the next "add" of it, once.
    if (file_kept) {
      open_and_add("/var/tmp/rec2");
      EXPECT_EQ(stored_texts().size(), 2u) << at;
      EXPECT_FALSE(smsgw::file_exists("/var/tmp/rec2")) << at;
      EXPECT_EQ(smsgw::read_file("/var/run/outbox_count").value_or(""), "2") << at;
    }
  }
  EXPECT_GT(n, 5) << "the loop reached the store's writes and syncs";
}

}  // namespace
}  // namespace outboxd
