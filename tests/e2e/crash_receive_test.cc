// Crash rig of the receive path: a burst of messages arriving on the modems
// of a whole unit (simulator, dispatcher, stores, msgcore and its drivers)
// while inboxd and msgcore are each killed once with SIGKILL and started
// again, and the same burst with every daemon killed at once (a power cut)
// and the unit booted again. Every message must be in Inbox.db exactly
// once, and the databases must pass their integrity check. Each run prints
// its figures.
//
// The kill moments come from a fixed seed: the message after which a
// daemon dies, and how long after that message reached the modem. Only the
// programs' own pauses are scaled; every wait is a bounded wait on a
// condition.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/link/received_spool.h"
#include "tests/support/crash_rig.h"
#include "tests/support/harness.h"

namespace {

using smsgw::test::CrashRig;
using smsgw::test::Daemon;
using smsgw::test::Millis;
using smsgw::test::Process;
using smsgw::test::Scenario;

// A second of the dialogue takes 100 ms: room for the simulator to answer
// within the drivers' pauses on a loaded machine.
constexpr double kScale = 0.1;
constexpr int kModems = 2;
constexpr int kBurst = 30;
constexpr unsigned kSeed = 17;
// Bound on a message's way through the unit (and on the spool's sweeps).
constexpr Millis kSettle{60000};

std::string text_of(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "burst m%02d of %d", i, kBurst);
  return text;
}

// What a run measured.
struct Figures {
  int injected = 0;
  std::vector<std::string> kills;  // "inboxd after m07 (+2.31 s)"
  int stored = 0, missing = 0, doubled = 0;
  std::map<std::string, std::string> integrity;  // database -> integrity_check
  double seconds = 0;

  std::string text(const char* rig) const {
    std::string out = std::string("crash rig ") + rig + ": " + std::to_string(injected) +
                      " messages injected; kills:";
    for (const std::string& k : kills) out += " " + k + ";";
    out += " in Inbox.db " + std::to_string(stored) + ", missing " + std::to_string(missing) +
           ", doubled " + std::to_string(doubled);
    for (const auto& [db, check] : integrity) out += "; " + db + " " + check;
    char took[32];
    std::snprintf(took, sizeof took, "; %.1f s", seconds);
    return out + took;
  }
};

class CrashReceive : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  CrashRig rig{s, kModems};
  std::mt19937 rng{kSeed};
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  Figures figures;

  void SetUp() override { rig.boot(); }

  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }

  void note_kill(const char* what, int after) {
    char line[96];
    std::snprintf(line, sizeof line, "%s after m%02d (+%.2f s)", what, after, elapsed());
    figures.kills.push_back(line);
  }

  // Message i arrives on its modem as a "+CMT:" line; returns once the
  // driver has read it (its receive log line).
  void arrive(int i, bool wait_for_driver = true) {
    int modem = i % kModems;
    rig.arrive(modem, "+4917000" + std::to_string(100 + i), text_of(i));
    ++figures.injected;
    if (wait_for_driver) rig.wait_read(modem, text_of(i), kSettle);
  }

  // A pause of a few dozen milliseconds drawn from the seed, so that a kill
  // lands at different places of a message's way.
  void spread() { std::this_thread::sleep_for(Millis(std::uniform_int_distribution<int>(0, 60)(rng))); }

  // Waits until every message is in Inbox.db (or the bound passes), then
  // counts and checks the databases.
  void settle_and_count() {
    (void)s.wait_until(
        [&] {
          auto texts = rig.inbox_statuses();
          for (int i = 0; i < figures.injected; ++i)
            if (!texts.count(text_of(i))) return false;
          return true;
        },
        kSettle);
    auto texts = rig.inbox_statuses();
    for (int i = 0; i < figures.injected; ++i) {
      int n = static_cast<int>(texts[text_of(i)].size());
      figures.stored += n;
      figures.missing += n == 0;
      figures.doubled += n > 1 ? n - 1 : 0;
    }
    for (const char* db : {"/var/Inbox/Inbox.db", "/var/Outbox/Outbox.db", "/var/Jobs/PendingJobs.db"})
      figures.integrity[db] = rig.integrity_check(db);
    figures.seconds = elapsed();
  }

  void expect_goal(const char* name) {
    std::printf("%s\n", figures.text(name).c_str());
    std::fflush(stdout);
    EXPECT_EQ(figures.injected, kBurst);
    EXPECT_EQ(figures.missing, 0) << figures.text(name);
    EXPECT_EQ(figures.doubled, 0) << figures.text(name);
    for (const auto& [db, check] : figures.integrity) EXPECT_EQ(check, "ok") << db;
    EXPECT_TRUE(rig.files_in(smsgw::link::kReceivedSpoolDir).empty()) << "the spool is empty again";
  }
};

// inboxd dies, and msgcore later, each right after a message reached the
// modem; two more messages arrive while each is down.
TEST_F(CrashReceive, BurstWhileInboxdAndMsgcoreAreKilledAndRestarted) {
  int inbox_kill = std::uniform_int_distribution<int>(4, 11)(rng);
  int core_kill = std::uniform_int_distribution<int>(16, 24)(rng);
  for (int i = 0; i < kBurst; ++i) {
    bool kill_here = i == inbox_kill || i == core_kill;
    arrive(i, !kill_here);
    if (!kill_here) continue;
    spread();
    Daemon d = i == inbox_kill ? Daemon::inboxd : Daemon::msgcore;
    rig.kill(d);
    note_kill(smsgw::test::daemon_name(d), i);
    arrive(++i);
    arrive(++i);
    rig.restart(d);  // msgcore ends the drivers it finds and starts its own
  }
  settle_and_count();
  expect_goal("receive burst");
}

// Every daemon dies at once shortly after a message reached its driver;
// the modems lose power too (they keep what they stored), two more
// messages arrive while the unit is down, and the unit boots again.
TEST_F(CrashReceive, PowerCutInTheMiddleOfABurst) {
  int cut = std::uniform_int_distribution<int>(8, 20)(rng);
  for (int i = 0; i < kBurst; ++i) {
    arrive(i);
    if (i != cut) continue;
    spread();
    note_kill("every daemon", i);
    rig.power_cut([&] {
      arrive(++i, false);
      arrive(++i, false);
    });
  }
  settle_and_count();
  expect_goal("power cut");
}

// msgcore alone, the test in the places of the drivers, the dispatcher and
// inboxd: a message in the spool is handed to the inbox once, whether it
// waited there when msgcore started or its datagram brings it; a datagram
// that comes after start-up handed its message on is dropped (so the
// message's triggers run once); a datagram of a sender without the spool
// is served as it comes.
class MsgcoreSpool : public ::testing::Test {
 protected:
  Scenario s;
  smsgw::UniqueFd inbox, ld;

  void SetUp() override {
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                               "status=disable\n"));
    ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
    inbox = s.unix_listen(smsgw::link::kInboxSocketPath);
    ASSERT_TRUE(inbox);
    ASSERT_TRUE(s.make_fifo(smsgw::link::kLdFifoPath));
    ld = s.open_fifo_reader(smsgw::link::kLdFifoPath);
    ASSERT_TRUE(ld);
  }

  static std::string sms(const std::string& text) {
    return smsgw::link::build_received_sms({1, "+4917000", "26/12/21", "05:00:00", text, '0'});
  }

  // The texts msgcore handed to the inbox, until one carries last.
  std::vector<std::string> inbox_until(const std::string& last) {
    std::vector<std::string> texts;
    while (auto d = Scenario::receive_text(inbox.get())) {
      if (d->size() == smsgw::link::kStoreHeaderSize) continue;
      auto parsed = smsgw::link::parse_received_sms(smsgw::link::parse_store_message(*d));
      texts.push_back(parsed ? parsed->text : "<unreadable>");
      if (texts.back() == last) break;
    }
    return texts;
  }

  size_t entries(smsgw::link::SpoolStage stage) { return smsgw::link::list_spool(stage).size(); }
};

TEST_F(MsgcoreSpool, AMessageInTheSpoolReachesTheInboxOnceHoweverItComes) {
  ASSERT_TRUE(smsgw::link::spool_received(sms("waited")));  // its datagram found msgcore down
  Process& core = s.start("msgcore");
  EXPECT_EQ(inbox_until("waited"), std::vector<std::string>{"waited"}) << core.stderr_text();
  EXPECT_EQ(entries(smsgw::link::SpoolStage::kDriver), 0u);
  EXPECT_EQ(entries(smsgw::link::SpoolStage::kCore), 1u) << "taken over, left for inboxd";

  ASSERT_TRUE(s.unix_send(smsgw::link::kMsgcoreSocketPath, sms("waited")));  // came late
  ASSERT_TRUE(smsgw::link::spool_received(sms("live")));
  ASSERT_TRUE(s.unix_send(smsgw::link::kMsgcoreSocketPath, sms("live")));
  ASSERT_TRUE(s.unix_send(smsgw::link::kMsgcoreSocketPath, sms("unspooled")));
  EXPECT_EQ(inbox_until("unspooled"), (std::vector<std::string>{"live", "unspooled"}));
  EXPECT_EQ(entries(smsgw::link::SpoolStage::kDriver), 0u);
  EXPECT_EQ(entries(smsgw::link::SpoolStage::kCore), 2u);
}

// inboxd alone: a message msgcore took over but never sent (it died in
// between) is stored by the sweep that runs while inboxd serves; the
// passes that wake for the sweep's timer end nothing.
TEST(InboxdSpool, AMessageTakenOverButNeverSentIsStoredByTheRunningSweep) {
  Scenario s;
  CrashRig rig(s);  // only its readers of the databases
  Process& inboxd = s.start("inboxd");
  ASSERT_TRUE(s.wait_for_unix_socket(smsgw::link::kInboxSocketPath));
  std::string sms = smsgw::link::build_received_sms({2, "+4917000", "26/12/21", "05:00:00", "orphan", '0'});
  ASSERT_TRUE(smsgw::link::spool_received(sms));
  auto entry = smsgw::link::find_spool_entry(smsgw::link::SpoolStage::kDriver, sms);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(smsgw::link::move_spool_entry(*entry, smsgw::link::SpoolStage::kCore, 0, false));
  ASSERT_TRUE(s.wait_until([&] {
    auto rows = rig.inbox_rows();
    return rows && rows->size() == 1 && (*rows)[0].size() > 4 && (*rows)[0][4] == "orphan";
  })) << inboxd.stderr_text();
  EXPECT_TRUE(s.wait_until([&] { return rig.files_in(smsgw::link::kReceivedSpoolDir).empty(); }));
  EXPECT_TRUE(inboxd.is_running());
  EXPECT_EQ((*rig.inbox_rows())[0][0], "3") << "modem index 2 is modem number 3";
}

}  // namespace
