// Crash rig of the receive forwarder: a burst of messages arriving on a
// whole unit whose forwarder pushes them, in immediate mode, to a recording
// HTTP server on the loopback that answers each push a tenth of a second
// late, while the forwarder is killed with SIGKILL three times (once in the
// middle of the burst, twice while it pushes what waited during its absence)
// and inboxd once (while the forwarder pushes such a backlog); each is
// started again as the boot does. Every message must be in Inbox.db exactly
// once, delivered there, and pushed at least once; a message pushed again is
// allowed only when its earlier push was the push in flight at a kill (the
// server took it, the killed side had not recorded it yet), at most one push
// per kill. The run prints its figures.
//
// The kill moments come from a fixed seed; every wait is a bounded wait on a
// condition.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/forwarder_peer.h"
#include "tests/support/crash_rig.h"
#include "tests/support/harness.h"

namespace {

using smsgw::test::CrashRig;
using smsgw::test::Daemon;
using smsgw::test::Millis;
using smsgw::test::Scenario;

constexpr double kScale = 0.1;
constexpr int kModems = 2;
constexpr int kBurst = 30;
constexpr unsigned kSeed = 17;
constexpr int kPort = 8080;
constexpr Millis kSettle{60000};

std::string text_of(int i) {
  char text[24];
  std::snprintf(text, sizeof text, "pushm%02d", i % 100);
  return text;
}

// A kill: what died, and how many requests the server had recorded once it
// was gone. The push in flight then is the last of those or the next one.
struct Kill {
  std::string what;
  size_t requests = 0;
};

class CrashForward : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  CrashRig rig{s, kModems};
  std::mt19937 rng{kSeed};
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  std::vector<Kill> kills;
  int injected = 0;

  void SetUp() override {
    ASSERT_TRUE(s.write_file("/var/config/http_server_conf", "status=enable\ntimeout=0\nprotocol=1\n"));
    ASSERT_TRUE(s.write_file("/var/config/http_server_conf_1",
                             "hostname=127.0.0.1\nport=" + std::to_string(kPort) + "\n"));
    forwarder_test::start_peer(s, "http-slow", kPort);
    rig.boot();
    rig.restart(Daemon::forwarder);  // started as the boot scripts do
  }

  std::vector<std::string> requests() { return forwarder_test::peer_requests(s, kPort); }

  // Message i arrives on its modem; returns once its driver has read it.
  void arrive(int i) {
    int modem = i % kModems;
    rig.arrive(modem, "+4917000" + std::to_string(100 + i), text_of(i));
    ++injected;
    rig.wait_read(modem, text_of(i), kSettle);
  }

  // Waits until the server has been offered message i, then a few dozen
  // milliseconds more drawn from the seed (the server answers 100 ms late).
  void after_push_of(int i) {
    ASSERT_TRUE(s.wait_until(
        [&] {
          for (const std::string& r : requests())
            if (r.find(text_of(i)) != std::string::npos) return true;
          return false;
        },
        kSettle))
        << text_of(i) << " never pushed";
    std::this_thread::sleep_for(Millis(std::uniform_int_distribution<int>(0, 60)(rng)));
  }

  // Kills d, lets `while_down` messages arrive from `next` on, starts it
  // again; returns the next message's number.
  int down_for(Daemon d, int next, int while_down) {
    rig.kill(d);
    char what[64];
    std::snprintf(what, sizeof what, "%s before m%02d (+%.2f s)", smsgw::test::daemon_name(d),
                  next, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    kills.push_back({what, requests().size()});
    for (int k = 0; k < while_down; ++k) arrive(next++);
    rig.restart(d);
    return next;
  }

  // The requests (1-based) that carried each message.
  std::map<int, std::vector<size_t>> pushes() {
    std::map<int, std::vector<size_t>> out;
    std::vector<std::string> all = requests();
    for (size_t r = 0; r < all.size(); ++r)
      for (int i = 0; i < injected; ++i)
        if (all[r].find(text_of(i)) != std::string::npos) out[i].push_back(r + 1);
    return out;
  }
};

TEST_F(CrashForward, BurstWhileTheForwarderAndInboxdAreKilledAndRestarted) {
  int first_kill = std::uniform_int_distribution<int>(3, 7)(rng);
  int second_kill = std::uniform_int_distribution<int>(14, 18)(rng);
  int i = 0;
  for (; i <= first_kill; ++i) arrive(i);
  after_push_of(first_kill);
  int backlog = i;
  i = down_for(Daemon::forwarder, i, 4);
  // Killed while it pushes what waited, once the server took a post of it.
  after_push_of(backlog + 2);
  i = down_for(Daemon::forwarder, i, 2);
  for (; i <= second_kill; ++i) arrive(i);
  after_push_of(second_kill);
  backlog = i;
  i = down_for(Daemon::forwarder, i, 5);
  after_push_of(backlog + 2);  // inboxd dies while that backlog goes out
  i = down_for(Daemon::inboxd, i, 1);
  for (; i < kBurst; ++i) arrive(i);

  // Settled: every message stored and delivered, and pushed.
  (void)s.wait_until(
      [&] {
        auto rows = rig.inbox_statuses();
        auto pushed = pushes();
        for (int m = 0; m < injected; ++m) {
          auto it = rows.find(text_of(m));
          if (it == rows.end() || !pushed.count(m)) return false;
          for (const std::string& status : it->second)
            if (status != "1") return false;
        }
        return true;
      },
      kSettle);

  auto rows = rig.inbox_statuses();
  auto pushed = pushes();
  int once = 0, twice = 0, never = 0, stored_once = 0, undelivered = 0;
  std::vector<std::string> unexplained;
  std::map<size_t, std::set<size_t>> excused;  // kill -> the requests it excuses
  for (int m = 0; m < injected; ++m) {
    auto row = rows.find(text_of(m));
    stored_once += row != rows.end() && row->second.size() == 1;
    if (row != rows.end())
      for (const std::string& status : row->second) undelivered += status != "1";
    const std::vector<size_t>& p = pushed[m];
    once += p.size() == 1;
    twice += p.size() > 1;
    never += p.empty();
    // Every push but the last must have been in flight at a kill.
    bool explained = true;
    for (size_t j = 0; j + 1 < p.size(); ++j) {
      // The server may record the push in flight just after the kill.
      bool in_flight = false;
      for (size_t late : {0u, 1u})
        for (size_t k = 0; k < kills.size() && !in_flight; ++k)
          if (p[j] == kills[k].requests + late) {
            excused[k].insert(p[j]);
            in_flight = true;
          }
      explained &= in_flight;
    }
    if (!explained) unexplained.push_back(text_of(m) + " in requests " + std::to_string(p[0]) +
                                          ".." + std::to_string(p.back()) + " (" +
                                          std::to_string(p.size()) + " pushes)");
  }

  std::string figures = "crash rig forward: " + std::to_string(injected) + " messages, " +
                        std::to_string(requests().size()) + " pushes; kills:";
  for (const Kill& k : kills) figures += " " + k.what + " at push " + std::to_string(k.requests) + ";";
  figures += " stored once " + std::to_string(stored_once) + ", pushed once " +
             std::to_string(once) + ", twice or more " + std::to_string(twice) + ", never " +
             std::to_string(never) + ", not delivered " + std::to_string(undelivered) +
             ", unexplained:";
  for (const std::string& u : unexplained) figures += " " + u + ";";
  std::printf("%s\n", figures.c_str());
  std::fflush(stdout);

  EXPECT_EQ(injected, kBurst);
  EXPECT_EQ(stored_once, kBurst) << figures;
  EXPECT_EQ(undelivered, 0) << figures;
  EXPECT_EQ(never, 0) << figures;
  EXPECT_TRUE(unexplained.empty()) << figures;
  for (const auto& [k, requests] : excused)
    EXPECT_LE(requests.size(), 1u) << "one push excused per kill: " << kills[k].what;
  EXPECT_EQ(rig.integrity_check("/var/Inbox/Inbox.db"), "ok");
}

}  // namespace
