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
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/modemsim/modemsim_client.h"
#include "tests/support/harness.h"

namespace {

using smsgw::modemsim::Client;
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

// Rows of a query on a database of the unit, each its columns joined by
// "|"; the error text alone when it fails.
std::vector<std::string> query(const std::string& host_path, const char* sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(host_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    rows.push_back(std::string("open: ") + (db ? sqlite3_errmsg(db) : "no memory"));
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    rows.push_back(std::string("prepare: ") + sqlite3_errmsg(db));
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* t = sqlite3_column_text(stmt, c);
        row += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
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
  Client sim;
  std::mt19937 rng{kSeed};
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  Figures figures;
  int boots = 0;
  Process* inboxd = nullptr;
  Process* outboxd = nullptr;
  Process* dispatcher = nullptr;
  Process* msgcore = nullptr;

  void SetUp() override {
    ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                               i < kModems ? "status=enable\n" : "status=disable\n"));
    s.start_syslog();
    s.start("modemsim", {"--modems", "4"});
    ASSERT_TRUE(sim.wait_ready());
    boot();
  }

  void TearDown() override {
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }

  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }

  // The daemons in the unit's boot order, each awaited: the dispatcher,
  // the stores, msgcore with its drivers.
  void boot() {
    std::string trace = "/var/run/dispatch.trace." + std::to_string(++boots);
    dispatcher = &s.start("jobdispatcher", {"--trace", trace});
    ASSERT_TRUE(s.wait_for_file("/var/run/LD_FIFO"));
    start_inboxd();
    outboxd = &s.start("outboxd");
    ASSERT_TRUE(s.wait_for_unix_socket("/var/run/SQL_SMS"));
    start_msgcore(trace);
  }

  void start_inboxd() {
    inboxd = &s.start("inboxd");
    ASSERT_TRUE(s.wait_for_unix_socket("/var/run/INBOXSQL_SMS")) << inboxd->stderr_text();
  }

  // msgcore, and its drivers ready again: it ends the drivers of its
  // predecessor and starts its own.
  void start_msgcore(const std::string& trace) {
    size_t before = free_lines(trace);
    msgcore = &s.start("msgcore");
    ASSERT_TRUE(s.wait_until([&] { return free_lines(trace) >= before + kModems; }, kSettle))
        << msgcore->stderr_text();
  }

  size_t free_lines(const std::string& trace) {
    std::string text = s.read_file(trace).value_or("");
    size_t n = 0;
    for (size_t at = text.find("< free:"); at != std::string::npos; at = text.find("< free:", at + 1))
      ++n;
    return n;
  }

  void kill(Process* p, const char* name, int after) {
    ASSERT_TRUE(p->signal(SIGKILL));
    ASSERT_TRUE(p->wait_exit() >= 0);
    char line[96];
    std::snprintf(line, sizeof line, "%s after m%02d (+%.2f s)", name, after, elapsed());
    figures.kills.push_back(line);
  }

  // Message i arrives on its modem as a "+CMT:" line; returns once the
  // driver has read it (its receive log line).
  void arrive(int i, bool wait_for_driver = true) {
    int modem = i % kModems;
    ASSERT_TRUE(sim.deliver(modem, smsgw::modemsim::Delivery::direct,
                            smsgw::modemsim::Encoding::seven_bit, "+4917000" + std::to_string(100 + i),
                            text_of(i)))
        << sim.last_error();
    ++figures.injected;
    if (!wait_for_driver) return;
    ASSERT_TRUE(s.wait_for_text_in_file("/var/log/modem" + std::to_string(modem) + "_recv.log",
                                        text_of(i), kSettle));
  }

  // A pause of a few dozen milliseconds drawn from the seed, so that a kill
  // lands at different places of a message's way.
  void spread() { std::this_thread::sleep_for(Millis(std::uniform_int_distribution<int>(0, 60)(rng))); }

  std::map<std::string, int> inbox() {
    std::map<std::string, int> texts;
    for (const std::string& t : query(s.path("/var/Inbox/Inbox.db"), "SELECT sms_txt FROM inbox"))
      ++texts[t];
    return texts;
  }

  // Waits until every message is in Inbox.db (or the bound passes), then
  // counts and checks the databases.
  void settle_and_count() {
    (void)s.wait_until(
        [&] {
          auto texts = inbox();
          for (int i = 0; i < figures.injected; ++i)
            if (!texts.count(text_of(i))) return false;
          return true;
        },
        kSettle);
    auto texts = inbox();
    for (int i = 0; i < figures.injected; ++i) {
      int n = texts.count(text_of(i)) ? texts[text_of(i)] : 0;
      figures.stored += n;
      figures.missing += n == 0;
      figures.doubled += n > 1 ? n - 1 : 0;
    }
    for (const char* db : {"/var/Inbox/Inbox.db", "/var/Outbox/Outbox.db", "/var/Jobs/PendingJobs.db"}) {
      auto check = query(s.path(db), "PRAGMA integrity_check");
      figures.integrity[db] = check.size() == 1 ? check[0] : "?";
    }
    figures.seconds = elapsed();
  }

  void expect_goal(const char* rig) {
    std::printf("%s\n", figures.text(rig).c_str());
    std::fflush(stdout);
    EXPECT_EQ(figures.injected, kBurst);
    EXPECT_EQ(figures.missing, 0) << figures.text(rig);
    EXPECT_EQ(figures.doubled, 0) << figures.text(rig);
    for (const auto& [db, check] : figures.integrity) EXPECT_EQ(check, "ok") << db;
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
    if (i == inbox_kill) {
      kill(inboxd, "inboxd", i);
      arrive(++i);
      arrive(++i);
      start_inboxd();
    } else {
      kill(msgcore, "msgcore", i);
      arrive(++i);
      arrive(++i);
      start_msgcore("/var/run/dispatch.trace." + std::to_string(boots));
    }
  }
  settle_and_count();
  expect_goal("receive burst");
}

// Every daemon dies at once after a message reached its driver; the modems
// lose power too (they keep what they stored), two more messages arrive
// while the unit is down, and the unit boots again.
TEST_F(CrashReceive, PowerCutInTheMiddleOfABurst) {
  int cut = std::uniform_int_distribution<int>(8, 20)(rng);
  for (int i = 0; i < kBurst; ++i) {
    arrive(i);
    if (i != cut) continue;
    spread();
    std::vector<pid_t> drivers = s.pids_of("modemd");
    for (Process* p : {msgcore, inboxd, outboxd, dispatcher}) ASSERT_TRUE(p->signal(SIGKILL));
    for (pid_t d : drivers) ::kill(d, SIGKILL);
    for (Process* p : {msgcore, inboxd, outboxd, dispatcher}) ASSERT_TRUE(p->wait_exit() >= 0);
    ASSERT_TRUE(s.wait_until([&] { return s.pids_of("modemd").empty(); }));
    char line[64];
    std::snprintf(line, sizeof line, "every daemon after m%02d (+%.2f s)", i, elapsed());
    figures.kills.push_back(line);
    for (int m = 0; m < kModems; ++m) ASSERT_TRUE(sim.power_cycle(m));
    arrive(++i, false);
    arrive(++i, false);
    boot();
  }
  settle_and_count();
  expect_goal("power cut");
}

}  // namespace
