// A burst of web-style sends on a whole four-modem unit while its drivers,
// msgcore and outboxd are killed outright at spread-out moments (or the
// whole unit loses power), each brought back as the boot and msgcore's
// supervision do. Afterwards every number must have reached the simulated
// network, every send must have its outbox row, nothing may be left queued,
// and a number may have gone out twice only where its driver died between
// the modem's confirmation and the driver's record of it.
//
// Each run prints its figures: sends, numbers, every kill with its moment,
// numbers lost and sent twice, outbox rows missing, time taken.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common-quillon/link/job_file.h"
#include "common-quillon/link/outbox_record.h"
#include "common-quillon/link/submitted_job.h"
#include "common-quillon/sqlite_db.h"
#include "msgcore/handing_record.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/crash_rig.h"

namespace {

using smsgw::test::CrashRig;
using smsgw::test::Daemon;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using Clock = std::chrono::steady_clock;

constexpr double kScale = 0.05;
constexpr int kSends = 50;
constexpr uint32_t kSeed = 17;

enum class Blow { driver, msgcore, outboxd, power };

struct Kill {
  int after_send = 0;  // sends made before it
  Millis delay{0};     // then this long before the kill
  Blow what = Blow::driver;
  int modem = 0;       // for a driver
};

struct Send {
  std::string text;
  std::vector<std::string> numbers;
};

// Fixed seed: the same sends and the same kill moments on every run.
std::vector<Send> make_sends(std::mt19937& rng) {
  std::vector<Send> sends;
  for (int i = 0; i < kSends; ++i) {
    Send s;
    s.text = "burst " + std::to_string(i) + " of the crash rig";
    int count = 2 + static_cast<int>(rng() % 3);  // 2..4 numbers
    for (int k = 0; k < count; ++k) s.numbers.push_back(std::to_string(7000000 + i * 10 + k));
    sends.push_back(std::move(s));
  }
  return sends;
}

// One kill in each slot of the burst, the last one after the last send
// (while the queue drains); its moment within the slot from the seed.
std::vector<Kill> make_kills(std::mt19937& rng, const std::vector<Blow>& order) {
  std::vector<Kill> kills;
  const int slots = static_cast<int>(order.size());
  for (int i = 0; i < slots; ++i) {
    Kill k;
    k.what = order[static_cast<size_t>(i)];
    int from = 3 + i * (kSends - 3) / slots;
    k.after_send = i + 1 == slots ? kSends : from + static_cast<int>(rng() % 4);
    k.delay = Millis(rng() % 300);
    k.modem = static_cast<int>(rng() % 4);
    kills.push_back(k);
  }
  return kills;
}

std::string describe(const Kill& k) {
  switch (k.what) {
    case Blow::driver: return "SIGKILL to the driver of modem " + std::to_string(k.modem);
    case Blow::msgcore: return "SIGKILL to msgcore, restarted (its drivers with it)";
    case Blow::outboxd: return "SIGKILL to outboxd, restarted three sends later";
    case Blow::power: return "power cut: every daemon and driver killed at once, rebooted";
  }
  return "";
}

// What the burst left, counted against what was asked.
struct Figures {
  int numbers = 0;
  int lost = 0;
  int twice = 0;               // numbers that went out more than once
  int twice_unexplained = 0;   // ... not right before a driver's death
  int outbox_missing = 0;
  int outbox_doubled = 0;
  size_t queued_left = 0;
  size_t unfinished_left = 0;
  std::vector<std::string> files_left;
  std::vector<std::string> notes;
};

bool all_done(CrashRig& rig, const std::vector<Send>& sends) {
  auto counts = rig.network_counts();
  for (const Send& s : sends)
    for (const std::string& n : s.numbers)
      if (counts[n] == 0) return false;
  auto rows = rig.outbox_rows();
  auto queued = rig.pending_jobs();
  if (!rows || rows->size() < sends.size() || !queued || !queued->empty()) return false;
  return rig.unfinished_jobs().empty();
}

Figures count(CrashRig& rig, const std::vector<Send>& sends) {
  Figures f;
  auto counts = rig.network_counts();
  // Where each number went out: the modem of its first text and its
  // places in that modem's sent list.
  std::map<std::string, std::pair<int, std::vector<size_t>>> places;
  for (int m = 0; m < rig.modems(); ++m) {
    auto sent = rig.sent(m);
    for (size_t i = 0; i < sent.size(); ++i) {
      auto& [modem, at] = places.try_emplace(sent[i].first, m, std::vector<size_t>{}).first->second;
      if (modem == m) at.push_back(i);
    }
  }
  std::set<size_t> deaths_used;
  const auto& deaths = rig.drivers_died();
  for (const Send& s : sends)
    for (const std::string& n : s.numbers) {
      ++f.numbers;
      int c = counts[n];
      if (c == 0) {
        ++f.lost;
        f.notes.push_back("lost: " + n + " (" + s.text + ")");
      }
      if (c < 2) continue;
      ++f.twice;
      // Each text but the last must be its driver's last before a death of
      // its own: a driver killed again before it recorded the resent text
      // sends it once more.
      const auto& [modem, at] = places[n];
      bool explained = static_cast<int>(at.size()) == c;
      for (int k = 0; k + 1 < c && explained; ++k) {
        explained = false;
        for (size_t d = 0; d < deaths.size() && !explained; ++d)
          if (!deaths_used.count(d) && deaths[d].modem == modem && deaths[d].sent_before == at[k] + 1)
            explained = deaths_used.insert(d).second;
      }
      if (!explained) ++f.twice_unexplained;
      f.notes.push_back("sent " + std::to_string(c) + " times: " + n + " (first on modem " +
                        std::to_string(modem) + " as its text " + std::to_string(at.front() + 1) +
                        (explained ? (c == 2 ? ", the last before its driver died)"
                                             : ", the last before each of its drivers died)")
                                   : ", unexplained)"));
    }
  std::map<std::string, int> rows_of;
  if (auto rows = rig.outbox_rows())
    for (const auto& r : *rows) ++rows_of[r.sms_txt];
  for (const Send& s : sends) {
    int r = rows_of[s.text];
    if (r == 0) {
      ++f.outbox_missing;
      f.notes.push_back("no outbox row: " + s.text);
    }
    if (r > 1) {
      ++f.outbox_doubled;
      f.notes.push_back(std::to_string(r) + " outbox rows: " + s.text);
    }
  }
  f.queued_left = rig.pending_jobs().value_or(std::vector<smsgw::test::PendingJobRow>(1)).size();
  f.unfinished_left = rig.unfinished_jobs().size();
  for (const char* dir : {"/tmp", "/var/tmp"})
    for (const std::string& name : rig.files_in(dir))
      if (name.starts_with("file") || name.starts_with(".file") || name.starts_with("sms"))
        f.files_left.push_back(std::string(dir) + "/" + name);
  return f;
}

// Runs the burst with the kills, prints the figures, checks the goals.
void run_burst(const char* title, const std::vector<Blow>& order) {
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  CrashRig rig(s);
  rig.boot();
  std::mt19937 rng(kSeed);
  const std::vector<Send> sends = make_sends(rng);
  const std::vector<Kill> kills = make_kills(rng, order);

  const auto start = Clock::now();
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<Millis>(Clock::now() - start).count();
  };
  std::vector<std::string> moments;
  int outboxd_back_after = -1;  // the send after which outboxd starts again
  size_t next_kill = 0;
  for (int i = 0; i <= kSends; ++i) {
    if (i == outboxd_back_after) {
      rig.restart(Daemon::outboxd);
      moments.push_back("  outboxd started again after send " + std::to_string(i) + " at " +
                        std::to_string(elapsed_ms()) + " ms");
      outboxd_back_after = -1;
    }
    while (next_kill < kills.size() && kills[next_kill].after_send == i) {
      const Kill& k = kills[next_kill++];
      // A bounded pause on purpose: the moment of the kill within the burst.
      s.wait_until([] { return false; }, k.delay);
      long at = elapsed_ms();
      switch (k.what) {
        case Blow::driver: rig.kill_driver(k.modem); break;
        case Blow::msgcore:
          rig.kill(Daemon::msgcore);
          rig.restart(Daemon::msgcore);
          break;
        case Blow::outboxd:
          rig.kill(Daemon::outboxd);
          outboxd_back_after = std::min(i + 3, kSends);
          break;
        case Blow::power: rig.power_cut(); break;
      }
      moments.push_back("  kill " + std::to_string(next_kill) + " at " + std::to_string(at) +
                        " ms, after send " + std::to_string(i) + ": " + describe(k));
    }
    if (i == kSends) break;
    const auto& send = sends[static_cast<size_t>(i)];
    auto reply = rig.send_web(send.text, send.numbers);
    ASSERT_TRUE(reply.has_value()) << "msgcore did not answer send " << i;
    // Sends come at the pace of a busy web page, faster than four modems
    // take them: some wait in msgcore's queue.
    s.wait_until([] { return false; }, Millis(40));
  }
  if (outboxd_back_after >= 0) rig.restart(Daemon::outboxd);

  const bool done = s.wait_until([&] { return all_done(rig, sends); }, Millis(90000));
  const long taken = elapsed_ms();
  Figures f = count(rig, sends);

  std::printf("%s (seed %u, time scale %.2f)\n", title, kSeed, kScale);
  std::printf("  sends: %d, numbers: %d, kills: %zu, driver deaths: %zu\n", kSends, f.numbers,
              kills.size(), rig.drivers_died().size());
  for (const std::string& m : moments) std::printf("%s\n", m.c_str());
  std::string deaths;
  for (const auto& d : rig.drivers_died())
    deaths += " modem " + std::to_string(d.modem) + " after its text " +
              std::to_string(d.sent_before) + ";";
  std::printf("  driver deaths:%s\n", deaths.c_str());
  std::printf("  numbers lost: %d, numbers sent twice: %d (%d not right before a driver's death)\n",
              f.lost, f.twice, f.twice_unexplained);
  std::printf("  outbox rows missing: %d, doubled: %d; jobs left queued: %zu, unfinished: %zu, "
              "files left: %zu\n",
              f.outbox_missing, f.outbox_doubled, f.queued_left, f.unfinished_left,
              f.files_left.size());
  for (const std::string& n : f.notes) std::printf("    %s\n", n.c_str());
  if (f.twice_unexplained > 0)
    for (int m = 0; m < rig.modems(); ++m) {
      std::string list;
      for (const auto& [to, text] : rig.sent(m)) list += " " + to;
      std::printf("    modem %d sent:%s\n", m, list.c_str());
    }
  for (const std::string& n : f.files_left) std::printf("    left behind: %s\n", n.c_str());
  std::printf("  time taken: %.1f s%s\n", static_cast<double>(taken) / 1000.0,
              done ? "" : " (did not settle)");
  std::fflush(stdout);

  for (const char* db :
       {"/var/Outbox/Outbox.db", "/var/Inbox/Inbox.db", "/var/Jobs/PendingJobs.db"})
    EXPECT_EQ(rig.integrity_check(db), "ok") << db;
  EXPECT_EQ(f.lost, 0);
  EXPECT_EQ(f.twice_unexplained, 0);
  EXPECT_LE(static_cast<size_t>(f.twice), rig.drivers_died().size());
  EXPECT_EQ(f.outbox_missing, 0);
  EXPECT_EQ(f.outbox_doubled, 0);
  EXPECT_EQ(f.queued_left, 0u);
  EXPECT_EQ(f.unfinished_left, 0u);
  EXPECT_TRUE(f.files_left.empty());
}

TEST(CrashSend, BurstWithDriversMsgcoreAndOutboxdKilled) {
  run_burst("send burst, drivers, msgcore and outboxd killed",
            {Blow::driver, Blow::outboxd, Blow::msgcore, Blow::driver, Blow::outboxd,
             Blow::msgcore, Blow::driver});
}

TEST(CrashSend, BurstWithThePowerCut) {
  run_burst("send burst, power cut", {Blow::power, Blow::power});
}

// The mends the burst needed, each on its own.

// A record file msgcore could not announce (the store was down), or whose
// "add" died with the store, is stored by the next outboxd; files in
// /var/tmp that are not whole records, or not named as records, stay.
TEST(CrashSendMends, OutboxdTakesTheRecordsLeftForItAtStart) {
  Scenario s;
  CrashRig rig(s);
  ASSERT_TRUE(s.write_file("/var/tmp/fileAb3x9Z", smsgw::link::encode_outbox_record(
                                                      {",111,222", 0, 0, 7, "left over", "ops"})));
  std::string record = smsgw::link::encode_outbox_record({",333", 0, 0, 8, "not a name", "ops"});
  ASSERT_TRUE(s.write_file("/var/tmp/storeAb3x9Z", record));
  ASSERT_TRUE(s.write_file("/var/tmp/fileQq1234", record + "and more"));
  ASSERT_TRUE(s.write_file("/var/tmp/fileQq5678", "garbage"));
  smsgw::test::Process& first = s.start("outboxd");
  ASSERT_TRUE(s.wait_for_unix_socket("/var/run/SQL_SMS"));
  ASSERT_TRUE(s.wait_for_no_file("/var/tmp/fileAb3x9Z"));
  auto rows = rig.outbox_rows();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].sms_to, "111,222");
  EXPECT_EQ((*rows)[0].sms_txt, "left over");
  EXPECT_EQ((*rows)[0].msgid, 7);
  EXPECT_EQ((*rows)[0].user, "ops");
  for (const char* kept : {"/var/tmp/storeAb3x9Z", "/var/tmp/fileQq1234", "/var/tmp/fileQq5678"})
    EXPECT_TRUE(s.exists(kept)) << kept;

  // A store killed after committing a row and before removing its file:
  // the next one finds the file and its row, the newest, and does not store
  // it twice; a record that is not the newest row is stored.
  first.signal(SIGKILL);
  ASSERT_TRUE(first.wait_exit());
  std::string stored = smsgw::link::encode_outbox_record({",111,222", 0, 0, 7, "left over", "ops"});
  ASSERT_TRUE(s.write_file("/var/tmp/fileAb3x9Y", stored));
  timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, s.path("/var/tmp/fileAb3x9Y").c_str(), an_hour_ago, 0), 0);
  ASSERT_TRUE(s.write_file("/var/tmp/fileAb3x9X", smsgw::link::encode_outbox_record(
                                                      {",444", 0, 0, 9, "not stored yet", "ops"})));
  s.start("outboxd");
  ASSERT_TRUE(s.wait_for_no_file("/var/tmp/fileAb3x9X"));
  EXPECT_FALSE(s.exists("/var/tmp/fileAb3x9Y"));
  rows = rig.outbox_rows();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1].sms_txt, "not stored yet");
}

// A send made while outboxd is down: msgcore keeps its record, and the
// restarted outboxd stores it (it used to be deleted when the "add" found
// nobody).
TEST(CrashSendMends, ASendWhileOutboxdIsDownGetsItsRowWhenOutboxdIsBack) {
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  CrashRig rig(s, 1);
  rig.boot();
  rig.kill(Daemon::outboxd);
  ASSERT_TRUE(rig.send_web("while the store was down", {"5551234"}));
  ASSERT_TRUE(s.wait_until([&] { return rig.network_counts()["5551234"] == 1; }));
  auto rows = rig.outbox_rows();
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  rig.restart(Daemon::outboxd);
  ASSERT_TRUE(s.wait_until([&] {
    auto now = rig.outbox_rows();
    return now && now->size() == 1 && (*now)[0].sms_txt == "while the store was down";
  }));
  for (const std::string& name : rig.files_in("/var/tmp"))
    EXPECT_FALSE(name.starts_with("file")) << name;
}

// A driver killed between a send's prompt and its Ctrl-Z leaves the modem
// taking text; the next driver ends the text (nothing is sent) and gets
// the modem back, where it used to reset it for ever.
TEST(CrashSendMends, ADriverStartingOnAModemLeftTakingTextGetsItBack) {
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  CrashRig rig(s, 1);
  rig.boot();
  rig.kill(Daemon::msgcore);  // no supervision while the modem is put in text mode
  auto driver = rig.driver_pid(0);
  ASSERT_TRUE(driver);
  ::kill(*driver, SIGKILL);
  ASSERT_TRUE(s.wait_until([&] { return !rig.driver_pid(0); }));
  int fd = ::open(s.path("/dev/ttyMU1a").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // As the killed driver left it: text mode, the number given, the prompt
  // answered, no text yet.
  std::string half = "AT+CMGF=1\rAT+CMGS=5550000\r";
  ASSERT_EQ(::write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  ::close(fd);
  smsgw::modemsim::Client sim;
  ASSERT_TRUE(s.wait_until([&] { return sim.status_field(0, "state") == "text"; }))
      << sim.status_field(0, "state") << " " << sim.last_error();
  rig.restart(Daemon::msgcore);
  ASSERT_TRUE(rig.send_web("after the prompt", {"5551235"}));
  ASSERT_TRUE(s.wait_until([&] { return rig.network_counts()["5551235"] == 1; }));
  EXPECT_EQ(rig.network_counts().count("5550000"), 0u);
}

// msgcore killed while handing on a queued job. Announcing it (the
// announcement made or about to be), before deleting its row: the next
// msgcore does not take the row again (every number would go out twice),
// it announces the same job file again (in hand already, it is not taken
// twice) and hands its outbox record to the store. Making its files: they
// are removed and the row is taken again. Either way the job goes out once,
// with one outbox row, and nothing is left.
void job_msgcore_was_killed_handing_on(bool announcing) {
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  CrashRig rig(s, 1);
  rig.boot();
  rig.kill(Daemon::msgcore);
  // What the killed msgcore left: the row, the job file and outbox record
  // it made from it, and its record of the hand-off.
  smsgw::link::SubmittedJob submitted{"admin", 0, "handed once", "5551236^|^", "", ""};
  const std::string header = "send-sms /tmp/smsAb3x9Z-0-0-2";
  {
    smsgw::Database db;
    ASSERT_TRUE(db.open(s.path("/var/Jobs/PendingJobs.db"), false)) << db.message();
    smsgw::Statement st = db.prepare(
        "insert into job_table (job_header, modem_index, priority, dt_time, job_data) "
        "values (?1, 0, 2, '26/12/21:07:00:00', ?2)");
    const std::string data = smsgw::link::build_submitted_job(submitted);
    ASSERT_TRUE(st.bind(1, std::string_view(header)).bind(2, std::string_view(data)).run())
        << db.message();
  }
  auto rows = rig.pending_jobs();
  ASSERT_TRUE(rows && rows->size() == 1);
  std::string number(smsgw::link::kNumberRecordSize, '\0');
  number.replace(0, 7, "5551236");
  ASSERT_TRUE(s.write_file("/tmp/fileHnd001-0-2",
                           smsgw::link::encode_job_header(1, 0, 11) + "handed once" + number));
  // The record keeps a hidden name until the job is announced, so that a
  // store starting meanwhile does not take it.
  ASSERT_TRUE(s.write_file("/var/tmp/.fileHnd002",
                           smsgw::link::encode_outbox_record(
                               {",5551236", 0, 0, 0, "handed once", "admin"})));
  ASSERT_TRUE(s.write_file(msgcore::kHandingPath,
                           msgcore::build_handing_record({(*rows)[0].rowid, header, false,
                                                          announcing, "/tmp/fileHnd001-0-2",
                                                          announcing ? "/var/tmp/fileHnd002"
                                                                     : "/var/tmp/.fileHnd002"})));
  rig.restart(Daemon::msgcore);
  ASSERT_TRUE(s.wait_until([&] {
    auto out = rig.outbox_rows();
    return rig.network_counts()["5551236"] >= 1 && !s.exists("/tmp/fileHnd001-0-2") && out &&
           out->size() == 1 && rig.unfinished_jobs().empty();
  }));
  // One more send after it: it goes out, the left-over job did not.
  ASSERT_TRUE(rig.send_web("after the restart", {"5551237"}));
  ASSERT_TRUE(s.wait_until([&] { return rig.network_counts()["5551237"] == 1; }));
  EXPECT_EQ(rig.network_counts()["5551236"], 1);
  EXPECT_TRUE(rig.pending_jobs().value_or(std::vector<smsgw::test::PendingJobRow>(1)).empty());
  EXPECT_FALSE(s.exists(msgcore::kHandingPath));
  EXPECT_EQ(rig.outbox_rows().value_or(std::vector<smsgw::test::OutboxRow>()).size(), 2u);
  EXPECT_FALSE(s.exists("/var/tmp/fileHnd002"));
  EXPECT_FALSE(s.exists("/var/tmp/.fileHnd002"));
}

TEST(CrashSendMends, AJobMsgcoreWasKilledAnnouncingGoesOutOnce) {
  job_msgcore_was_killed_handing_on(true);
}

TEST(CrashSendMends, AJobMsgcoreWasKilledMakingItsFilesGoesOutOnce) {
  job_msgcore_was_killed_handing_on(false);
}

}  // namespace
