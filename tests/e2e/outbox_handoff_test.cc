// msgcore's hand-off of outbox records to a store that stops reading: the
// sends go on (msgcore never waits on the store), and once the store reads
// again, or is killed and started again, every send has exactly one row.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/crash_rig.h"
#include "tests/support/harness.h"

namespace {

using smsgw::test::CrashRig;
using smsgw::test::Daemon;
using smsgw::test::Scenario;

// More sends than the store's socket queues (10 datagrams).
constexpr size_t kSends = 16;

enum class Back { resumed, killed_and_restarted };

void sends_while_the_store_reads_nothing(Back back) {
  Scenario s{smsgw::test::ScenarioOptions{0.05, false}};
  CrashRig rig(s, 1);
  rig.boot();
  rig.pause(Daemon::outboxd);
  for (size_t i = 0; i < kSends; ++i)
    ASSERT_TRUE(rig.send_web("held " + std::to_string(i), {"55510" + std::to_string(10 + i)}))
        << "msgcore stopped answering at send " << i;
  // Every job is handed on and sent, each "add" made, while the store
  // still reads nothing.
  ASSERT_TRUE(s.wait_until([&] { return rig.network_counts().size() == kSends; },
                           smsgw::test::Millis(60000)))
      << "msgcore stalled after " << rig.network_counts().size() << " sends";
  if (back == Back::resumed) {
    rig.resume(Daemon::outboxd);
  } else {
    rig.kill(Daemon::outboxd);
    rig.restart(Daemon::outboxd);
  }
  auto all_stored = [&] {
    auto rows = rig.outbox_rows();
    return rows && rows->size() >= kSends;
  };
  ASSERT_TRUE(s.wait_until(all_stored, smsgw::test::Millis(60000)));
  // Whatever could still come (a retried "add", a late datagram) has come
  // once no record is left.
  ASSERT_TRUE(s.wait_until([&] {
    for (const std::string& name : rig.files_in("/var/tmp"))
      if (name.starts_with("file")) return false;
    return true;
  }));
  auto rows = rig.outbox_rows();
  ASSERT_TRUE(rows);
  std::map<std::string, int> rows_per_text;
  for (const auto& row : *rows) ++rows_per_text[row.sms_txt];
  ASSERT_EQ(rows_per_text.size(), kSends);
  for (const auto& [text, n] : rows_per_text) EXPECT_EQ(n, 1) << text;
  // No record parked in /tmp either (job files, which carry "-", may still be sending).
  for (const std::string& name : rig.files_in("/tmp"))
    EXPECT_FALSE(name.starts_with("file") && name.find('-') == std::string::npos) << name;
}

TEST(OutboxHandOff, AStoreThatStopsReadingHoldsUpNoSendAndEachGetsOneRowWhenItGoesOn) {
  sends_while_the_store_reads_nothing(Back::resumed);
}

// The store's start-up takes the records left in /var/tmp while msgcore
// sends the same records' "add"s again: still one row each.
TEST(OutboxHandOff, AStoreKilledWhileStoppedStoresEachKeptRecordOnceAfterItsStart) {
  sends_while_the_store_reads_nothing(Back::killed_and_restarted);
}

}  // namespace
