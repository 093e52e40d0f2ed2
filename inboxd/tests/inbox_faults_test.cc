// Fault loop over storing a received message: for every N the Nth write or
// sync (of the database, its journal or the counts file) fails while
// inboxd opens its store and takes a message from msgcore's datagrams. The
// message already stored survives whole, the database stays whole, the
// new message is stored once or not at all, and the counts file holds the
// rows that are there; what did not happen is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common-quillon/appliance_files.h"
#include "common-quillon/file_faults.h"
#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/root_path.h"
#include "inboxd/inbox_server.h"
#include "inboxd/inbox_store.h"

namespace inboxd {
namespace {

namespace fs = std::filesystem;

std::string message_datagram(const std::string& text) {
  smsgw::link::ReceivedSms sms{0, "+4915550001", "26/12/21", "05:00:00", text, '0'};
  return smsgw::link::build_store_message(smsgw::link::build_received_sms(sms));
}

// Opens the store and hands it the message as msgcore sends it: a header,
// then the message. False when the store could not be opened.
bool open_and_receive(const std::string& text) {
  InboxStore store(default_store_settings(1));
  std::string error;
  if (!store.open(&error)) return false;
  InboxServer server(store);
  std::string body = message_datagram(text);
  server.on_store(smsgw::link::build_store_header(smsgw::link::store_message_header(body)));
  server.on_store(body);
  return true;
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
  smsgw::Statement rows = db.prepare("SELECT sms_txt FROM inbox ORDER BY rowid");
  while (rows && rows.step() == SQLITE_ROW) s.texts.push_back(rows.column_text(0));
  return s;
}

// The first entry of the counts file (modem 1), or -1 when it is not the
// eight entries it must be.
int counted(const std::string& bytes) {
  if (bytes.size() != 32) return -1;
  int32_t n;
  std::memcpy(&n, bytes.data(), 4);
  return n;
}

class InboxFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/inbox-faults-XXXXXX";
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
  void fresh_unit_with_one_message() {
    fs::remove_all(root_ + "/var");
    fs::create_directories(root_ + "/var/Inbox");
    fs::create_directories(root_ + "/var/run");
    ensure_counts_file();
    ASSERT_TRUE(open_and_receive("first"));
  }
  std::string root_;
};

TEST_F(InboxFaults, AFailingWriteOrSyncWhileStoringLosesNoStoredMessageAndTearsNothing) {
  int n = 1;
  for (;; ++n) {
    fresh_unit_with_one_message();
    smsgw::FaultInjectingFileSystem faults(n);
    std::string said;
    {
      smsgw::ScopedFileSystem files(faults);
      smsgw::ScopedSqliteFaults sqlite(faults);
      ::testing::internal::CaptureStderr();
      (void)open_and_receive("second");
      said = ::testing::internal::GetCapturedStderr();
    }
    Seen seen = look_into(root_ + "/var/Inbox/Inbox.db");
    if (!faults.fired()) {
      EXPECT_EQ(seen.texts, (std::vector<std::string>{"first", "second"}));
      break;
    }
    const std::string at = "failing call " + std::to_string(n) + ": " + faults.failed_call();
    EXPECT_TRUE(seen.whole) << at;
    ASSERT_FALSE(seen.texts.empty()) << at;
    EXPECT_EQ(seen.texts[0], "first") << at;
    EXPECT_LE(seen.texts.size(), 2u) << at;
    if (seen.texts.size() == 2) {
      EXPECT_EQ(seen.texts[1], "second") << at;
    }
    // The counts file is whole and counts either the rows or what was
    // there before the failed write (the next message rewrites it).
    int count = counted(smsgw::read_file("/var/run/inbox_count").value_or(""));
    EXPECT_TRUE(count == static_cast<int>(seen.texts.size()) || count == 1) << at;
    // Whatever did not happen was said on standard error, inboxd's log.
    bool all_done = seen.texts.size() == 2 && count == 2;
    if (!all_done) {
      EXPECT_FALSE(said.empty()) << at << " went unreported";
    }
    // The next start takes the next message.
    ASSERT_TRUE(open_and_receive("third")) << at;
    Seen after = look_into(root_ + "/var/Inbox/Inbox.db");
    EXPECT_EQ(after.texts.size(), seen.texts.size() + 1) << at;
    EXPECT_EQ(counted(smsgw::read_file("/var/run/inbox_count").value_or("")),
              static_cast<int>(after.texts.size()))
        << at;
  }
  EXPECT_GT(n, 5) << "the loop reached the store's writes and syncs";
}

}  // namespace
}  // namespace inboxd
