// Fault loop over storing a received message: for every N the Nth write or
// sync (of the database, its journal or the counts file) fails while
// inboxd opens its store and takes a message from msgcore's datagrams. The
// message already stored survives whole, the database stays whole, the
// new message is stored once or not at all, and the counts file holds the
// rows that are there; what did not happen is reported.
#include <gtest/gtest.h>

#include <cstring>

#include "common-quillon/appliance_files.h"
#include "common-quillon/file_faults.h"
#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/root_path.h"
#include "common-quillon/tests/temp_root.h"
#include "inboxd/inbox_server.h"
#include "inboxd/inbox_store.h"

namespace inboxd {
namespace {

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

// The first entry of the counts file (modem 1), or -1 when it is not the
// eight entries it must be.
int counted(const std::string& bytes) {
  if (bytes.size() != 32) return -1;
  int32_t n;
  std::memcpy(&n, bytes.data(), 4);
  return n;
}

class InboxFaults : public smsgw::testing_support::TempRoot {
 protected:
  InboxFaults() : TempRoot({"/var/Inbox", "/var/run"}) {}
  void fresh_unit_with_one_message() {
    fresh_root();
    ensure_counts_file();
    ASSERT_TRUE(open_and_receive("first"));
  }
  smsgw::testing_support::DatabaseSeen texts() const {
    return smsgw::testing_support::look_into(root_ + "/var/Inbox/Inbox.db",
                                             "SELECT sms_txt FROM inbox ORDER BY rowid");
  }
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
    auto seen = texts();
    if (!faults.fired()) {
      EXPECT_EQ(seen.values, (std::vector<std::string>{"first", "second"}));
      break;
    }
    const std::string at = "failing call " + std::to_string(n) + ": " + faults.failed_call();
    EXPECT_TRUE(seen.whole) << at;
    ASSERT_FALSE(seen.values.empty()) << at;
    EXPECT_EQ(seen.values[0], "first") << at;
    EXPECT_LE(seen.values.size(), 2u) << at;
    if (seen.values.size() == 2) {
      EXPECT_EQ(seen.values[1], "second") << at;
    }
    // The counts file is whole and counts either the rows or what was
    // there before the failed write (the next message rewrites it).
    int count = counted(smsgw::read_file("/var/run/inbox_count").value_or(""));
    EXPECT_TRUE(count == static_cast<int>(seen.values.size()) || count == 1) << at;
    // Whatever did not happen was said on standard error, inboxd's log.
    bool all_done = seen.values.size() == 2 && count == 2;
    if (!all_done) {
      EXPECT_FALSE(said.empty()) << at << " went unreported";
    }
    // The next start takes the next message.
    ASSERT_TRUE(open_and_receive("third")) << at;
    auto after = texts();
    EXPECT_EQ(after.values.size(), seen.values.size() + 1) << at;
    EXPECT_EQ(counted(smsgw::read_file("/var/run/inbox_count").value_or("")),
              static_cast<int>(after.values.size()))
        << at;
  }
  EXPECT_GT(n, 5) << "the loop reached the store's writes and syncs";
}

}  // namespace
}  // namespace inboxd
