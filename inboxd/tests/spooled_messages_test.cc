// inboxd and the spool of received messages: a message msgcore took over is
// stored exactly once whether its datagram, a sweep of the spool, or both
// bring it; an entry a killed inboxd left in the middle of its store is
// settled at the next start; and a failing write, rename or sync anywhere
// in a spooled store leaves the message in exactly one place, which the
// next start completes.
#include <gtest/gtest.h>

#include <functional>

#include "common-quillon/file_faults.h"
#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/link/received_spool.h"
#include "common-quillon/tests/temp_root.h"
#include "inboxd/inbox_server.h"
#include "inboxd/inbox_store.h"

namespace inboxd {
namespace {
namespace link = smsgw::link;

std::string sms(const std::string& text) {
  return link::build_received_sms({0, "+4915550001", "26/12/21", "05:00:00", text, '0'});
}

// The message as msgcore hands it over: a header, then the message.
void deliver(InboxServer& server, const std::string& text) {
  std::string body = link::build_store_message(sms(text));
  server.on_store(link::build_store_header(link::store_message_header(body)));
  server.on_store(body);
}

// The message in the spool, as far as the given stage.
void spool(const std::string& text, link::SpoolStage stage, int64_t bound = 0) {
  ASSERT_TRUE(link::spool_received(sms(text)));
  auto entry = link::find_spool_entry(link::SpoolStage::kDriver, sms(text));
  ASSERT_TRUE(entry);
  ASSERT_TRUE(link::move_spool_entry(*entry, stage, bound, false));
}

size_t spool_left() {
  return link::list_spool(link::SpoolStage::kDriver).size() +
         link::list_spool(link::SpoolStage::kCore).size() +
         link::list_spool(link::SpoolStage::kInbox).size();
}

class InboxSpool : public smsgw::testing_support::TempRoot {
 protected:
  InboxSpool() : TempRoot({"/var/Inbox", "/var/run"}) {}
  void SetUp() override {
    TempRoot::SetUp();
    ensure_counts_file();
  }
  std::vector<std::string> texts() const {
    auto seen = smsgw::testing_support::look_into(root_ + "/var/Inbox/Inbox.db",
                                                  "SELECT sms_txt FROM inbox ORDER BY rowid");
    EXPECT_TRUE(seen.whole);
    return seen.values;
  }
  // One start of inboxd: the store opened, the spool looked through, then
  // what the test does with it.
  // False when the store could not be opened. Without the sweep it is the
  // inboxd that was killed, at its work.
  bool start(const std::function<void(InboxServer&)>& then = {}, bool sweep = true) {
    InboxStore store(default_store_settings(1));
    std::string error;
    if (!store.open(&error)) return false;
    InboxServer server(store);
    if (sweep) server.store_spooled_messages();
    if (then) then(server);
    return true;
  }
};

TEST_F(InboxSpool, AMessageMsgcoreTookOverIsStoredOnceWhicheverBringsItFirst) {
  using Steps = std::vector<const char*>;
  struct Case {
    const char* name;
    bool spooled;
    Steps steps;  // "datagram", "sweep"
  } cases[] = {
      {"its datagram", true, {"datagram"}},
      {"a sweep", true, {"sweep"}},
      {"a sweep, then its datagram", true, {"sweep", "datagram"}},
      {"its datagram, then a sweep", true, {"datagram", "sweep"}},
      {"a datagram with no entry", false, {"datagram"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_root();
    ensure_counts_file();
    if (c.spooled) spool("taken over", link::SpoolStage::kCore);
    ASSERT_TRUE(start([&](InboxServer& server) {
      for (std::string step : c.steps)
        if (step == "datagram")
          deliver(server, "taken over");
        else
          server.store_spooled_messages();
    }));
    EXPECT_EQ(texts(), std::vector<std::string>{"taken over"});
    EXPECT_EQ(spool_left(), 0u);
  }
}

TEST_F(InboxSpool, TwoEqualMessagesAreTwoRows) {
  spool("twice", link::SpoolStage::kCore);
  spool("twice", link::SpoolStage::kCore);
  ASSERT_TRUE(start([](InboxServer& server) {  // the sweep at start took both
    deliver(server, "twice");
    deliver(server, "twice");
  }));
  EXPECT_EQ(texts(), (std::vector<std::string>{"twice", "twice"}));
  EXPECT_EQ(spool_left(), 0u);
}

// A killed inboxd leaves "inbox-N": N was the highest rowid before its
// insert. An equal message stored earlier (at or below N) is no sign that
// this one made it.
TEST_F(InboxSpool, AnEntryLeftInTheMiddleOfItsStoreIsSettledAtTheNextStart) {
  for (bool row_made_it : {true, false}) {
    SCOPED_TRACE(row_made_it ? "its row was committed" : "its row was not committed");
    fresh_root();
    ensure_counts_file();
    ASSERT_TRUE(start([](InboxServer& server) { deliver(server, "same"); }));  // rowid 1
    spool("same", link::SpoolStage::kInbox, 1);
    if (row_made_it) {
      ASSERT_TRUE(start([](InboxServer& server) { deliver(server, "same"); }, false));  // rowid 2
    }
    ASSERT_EQ(texts().size(), row_made_it ? 2u : 1u);
    ASSERT_TRUE(start());
    EXPECT_EQ(texts(), (std::vector<std::string>{"same", "same"}));
    EXPECT_EQ(spool_left(), 0u);
  }
}

TEST_F(InboxSpool, AFailingWriteRenameOrSyncInASpooledStoreLeavesTheMessageOnce) {
  int n = 1;
  for (;; ++n) {
    fresh_root();
    ensure_counts_file();
    ASSERT_TRUE(start([](InboxServer& server) { deliver(server, "first"); }));
    spool("second", link::SpoolStage::kCore);
    smsgw::FaultInjectingFileSystem faults(n);
    {
      smsgw::ScopedFileSystem files(faults);
      smsgw::ScopedSqliteFaults sqlite(faults);
      ::testing::internal::CaptureStderr();
      (void)start([](InboxServer& server) { deliver(server, "second"); });
      (void)::testing::internal::GetCapturedStderr();
    }
    const std::string at = "failing call " + std::to_string(n) + ": " + faults.failed_call();
    std::vector<std::string> seen = texts();
    ASSERT_LE(seen.size(), 2u) << at;
    EXPECT_EQ(seen[0], "first") << at;
    // Stored, or still in the spool for the next start: never both.
    EXPECT_EQ(seen.size() - 1 + spool_left(), 1u) << at;
    ASSERT_TRUE(start()) << at;  // the next start completes it
    EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second"})) << at;
    EXPECT_EQ(spool_left(), 0u) << at;
    if (!faults.fired()) break;
  }
  EXPECT_GT(n, 5) << "the loop reached the spool's renames and the store's writes";
}

}  // namespace
}  // namespace inboxd
