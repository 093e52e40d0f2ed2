// Crash rig of units working together: a master whose one slow modem falls
// behind hands the jobs queued on it, one at a time, through its load
// balancer to a slave's API service, while the master's spreadd, the
// slave's API service and the master's msgcore are each killed once with
// SIGKILL at a moment drawn from a fixed seed and started again as the boot
// does. Every number of every job must go out through one of the units'
// simulated networks exactly once; twice only where a kill fell between a
// hand-off the peer accepted and the record of it (at most one job per
// kill); and the master's records (its outbox and the API status records)
// must say who sent each job. The run prints its figures.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common-quillon/link/api_status_file.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/sqlite_db.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/units.h"

namespace {

using smsgw::test::count_of;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using smsgw::test::ScenarioOptions;
using smsgw::test::Unit;
using smsgw::test::UnitOptions;
using smsgw::test::UnitRig;
namespace link = smsgw::link;

// A second of the modems' dialogue takes 100 ms: at half that, a loaded
// machine (the sanitizer pass beside the rest of the suite) stretches the
// drivers' waits past their bounds, and a modem's own retry sends a number
// twice with no kill involved.
constexpr double kScale = 0.1;
constexpr int kSlowModemMs = 5000;  // the master's modem, held this long (nominal) per answer
constexpr int kMasterModems = 1;
constexpr int kSlaveModems = 4;
constexpr int kJobs = 18;
constexpr int kNumbersPerJob = 3;
constexpr unsigned kSeed = 17;
constexpr Millis kSettle{60000};

std::string number_of(int job, int k) { return "4477" + std::to_string(100000 + job * 10 + k); }
std::string text_of(int job) {
  char text[24];
  std::snprintf(text, sizeof text, "job%02d", job % 100);
  return text;
}

// One row per outbox entry: text -> handler ("Local", "Slave1", ...).
std::multimap<std::string, std::string> outbox_handlers(const Unit& unit) {
  std::multimap<std::string, std::string> out;
  smsgw::Database db;
  if (!db.open(unit.path("/var/Outbox/Outbox.db"), false)) return out;
  smsgw::Statement rows = db.prepare("select sms_txt, hdled from outbox");
  while (rows && rows.step() == SQLITE_ROW) out.emplace(rows.column_text(0), rows.column_text(1));
  return out;
}

size_t queued_jobs(const Unit& unit) {
  smsgw::Database db;
  if (!db.open(unit.path("/var/Jobs/PendingJobs.db"), false)) return 0;
  smsgw::Statement rows = db.prepare("select count(*) from job_table");
  return rows && rows.step() == SQLITE_ROW ? static_cast<size_t>(rows.column_int(0)) : 0;
}

std::optional<link::ApiStatusRecord> status_of(const Unit& unit, uint32_t id) {
  auto file = unit.read_file(link::kApiStatusPath);
  if (!file || file->size() < link::kApiStatusHeaderSize + link::kApiStatusRecordSize)
    return std::nullopt;
  uint32_t first = link::read_int<uint32_t>(*file, link::kApiStatusHeaderSize);
  auto offset = link::api_status_record_offset(id, first);
  if (!offset || *offset + link::kApiStatusRecordSize > file->size()) return std::nullopt;
  auto record = link::parse_api_status_record(file->substr(*offset, link::kApiStatusRecordSize));
  if (!record) return std::nullopt;
  return *record;
}

// A kill: what died, and the job spreadd had taken last when it was gone
// (-1 for none): the one job that may go out twice for it.
struct Kill {
  std::string what;
  int in_hand = -1;
};

class CrashUnits : public ::testing::Test {
 protected:
  Scenario s{ScenarioOptions{kScale, false}};
  UnitRig rig{s};
  Unit* master = nullptr;
  Unit* slave = nullptr;
  std::mt19937 rng{kSeed};
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  std::vector<Kill> kills;
  // The master's drivers ended by msgcore's restart: modem, texts it had sent.
  std::vector<std::pair<int, size_t>> driver_deaths;
  std::map<int, uint32_t> ids;  // job -> the master's API id

  void SetUp() override {
    master = &rig.add_unit();
    slave = &rig.add_unit();
    rig.boot(*master, UnitOptions{.modems = kMasterModems});
    rig.boot(*slave, UnitOptions{.modems = kSlaveModems});
    ASSERT_TRUE(master->write_file("/var/config/lb_conf", smsgw::test::lb_conf_for({slave})));
    ASSERT_TRUE(smsgw::modemsim::Client(master->simulator_control()).delay(0, kSlowModemMs));
  }

  std::string log(const Unit& unit) { return unit.read_file("/var/log/messages").value_or(""); }
  // Jobs spreadd has taken from msgcore so far.
  size_t handed() { return count_of(log(*master), "The reply from msgcore: szMsg:"); }
  // The job spreadd took last (its path names the API id), -1 for none.
  int job_in_hand() {
    std::string text = log(*master);
    size_t at = text.rfind("szMsg:[");
    if (at == std::string::npos) return -1;
    auto routing = link::parse_job_routing(text.substr(at + 7, text.find(']', at) - at - 7));
    for (const auto& [job, id] : ids)
      if (id == routing.api_id) return job;
    return -1;
  }

  void start_balancer() {
    size_t passes = count_of(log(*master), "imaster_ld");
    master->start("spreadd");
    // Past its first pass: from then on it weighs the load every few seconds.
    ASSERT_TRUE(s.wait_until([&] { return count_of(log(*master), "imaster_ld") >= passes + 2; }));
  }

  void send_job(int job) {
    std::string to;
    for (int k = 0; k < kNumbersPerJob; ++k) to += (k ? "," : "") + number_of(job, k);
    std::string reply;
    uint32_t id = smsgw::test::http_send(*master, to, text_of(job), &reply);
    ASSERT_NE(id, 0u) << reply;
    ids[job] = id;
  }

  // SIGKILL to every process of that name on the unit; returns once they
  // are gone.
  void kill_on(Unit& unit, const char* name) {
    auto pids = unit.pids_of(name);
    ASSERT_FALSE(pids.empty()) << name << " does not run";
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    ASSERT_TRUE(s.wait_until([&] { return unit.pids_of(name).empty(); })) << name << " outlived SIGKILL";
    int in_hand = job_in_hand();
    char what[128];
    std::snprintf(what, sizeof what, "%s of %s after hand-off %zu (%s in hand, +%.2f s)", name,
                  &unit == master ? "the master" : "the slave", handed(),
                  in_hand < 0 ? "none" : text_of(in_hand).c_str(),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    kills.push_back({what, in_hand});
  }

  void restart_msgcore(Unit& unit, int modems) {
    std::string trace_before = unit.read_file("/var/run/dispatch.trace").value_or("");
    std::vector<pid_t> old_drivers = unit.pids_of("modemd");
    unit.start("msgcore");
    // It ends the drivers it finds: a text a modem confirmed just before may
    // go once more (its driver had not recorded it). What each modem had
    // sent is noted the moment its driver is seen gone.
    if (&unit == master) {
      smsgw::modemsim::Client sim(unit.simulator_control());
      ASSERT_TRUE(s.wait_until([&] {
        auto alive = unit.pids_of("modemd");
        for (pid_t pid : old_drivers)
          if (std::find(alive.begin(), alive.end(), pid) != alive.end()) return false;
        return true;
      })) << "the old drivers outlived msgcore's restart";
      for (int m = 0; m < modems; ++m) driver_deaths.push_back({m, sim.sent(m).size()});
    }
    // It ends the old drivers and starts its own: each modem free again.
    for (int m = 0; m < modems; ++m) {
      std::string free_line = "< free:" + std::to_string(m) + "\n";
      size_t before = count_of(trace_before, free_line);
      ASSERT_TRUE(s.wait_until([&] {
        return count_of(unit.read_file("/var/run/dispatch.trace").value_or(""), free_line) > before;
      })) << "modem " << m << " not free after msgcore's restart";
    }
  }

  void restart_api(Unit& unit) {
    unit.start("apiservice");
    ASSERT_TRUE(s.wait_until([&] { return smsgw::test::tcp_accepts(unit.address(), 81); }));
  }

  // Waits until spreadd has taken at least `jobs` jobs, then a few dozen
  // milliseconds more drawn from the seed (within its exchange with the
  // slave or its pause after it).
  void after_hand_off(size_t jobs) {
    ASSERT_TRUE(s.wait_until([&] { return handed() >= jobs; }, kSettle))
        << "spreadd took " << handed() << " jobs of " << jobs;
    std::this_thread::sleep_for(Millis(std::uniform_int_distribution<int>(0, 120)(rng)));
  }

  std::map<std::string, int> sent_by(const Unit& unit, int modems) {
    smsgw::modemsim::Client sim(unit.simulator_control());
    std::map<std::string, int> out;
    for (int m = 0; m < modems; ++m)
      for (const auto& sent : sim.sent(m)) ++out[sent.to];
    return out;
  }
  // What the networks got and what the master's records say.
  struct Judged {
    int once = 0, twice = 0, lost = 0, on_slave = 0;
    std::set<int> doubled_jobs;
    std::set<int> last_before_driver_death;  // doubled jobs a driver's death explains
    std::vector<std::string> inconsistent;
  };
  Judged judge() {
    Judged j;
    const auto on_master = sent_by(*master, kMasterModems);
    const auto on_slave = sent_by(*slave, kSlaveModems);
    auto times = [](const std::map<std::string, int>& sent, const std::string& number) {
      auto it = sent.find(number);
      return it == sent.end() ? 0 : it->second;
    };
    for (int job = 0; job < kJobs; ++job)
      for (int k = 0; k < kNumbersPerJob; ++k) {
        int n = times(on_master, number_of(job, k)) + times(on_slave, number_of(job, k));
        j.once += n == 1;
        j.twice += n > 1;
        j.lost += n == 0;
        if (n > 1) j.doubled_jobs.insert(job);
      }
    for (const auto& [number, n] : on_slave) j.on_slave += n;
    // A number the master's modem sent twice, the first time as its last
    // text before its driver was ended.
    smsgw::modemsim::Client sim(master->simulator_control());
    for (const auto& [modem, sent_before] : driver_deaths) {
      auto sent = sim.sent(modem);
      if (sent_before == 0 || sent_before > sent.size()) continue;
      const std::string& last = sent[sent_before - 1].to;
      for (int job = 0; job < kJobs; ++job)
        for (int k = 0; k < kNumbersPerJob; ++k)
          if (number_of(job, k) == last && times(on_master, last) + times(on_slave, last) == 2)
            j.last_before_driver_death.insert(job);
    }

    // The master's records: one outbox row per job, saying who sent it; the
    // status record of a job the slave sent says so.
    auto handlers = outbox_handlers(*master);
    for (int job = 0; job < kJobs; ++job) {
      bool slave_sent = times(on_slave, number_of(job, 0)) > 0;
      bool master_sent = times(on_master, number_of(job, 0)) > 0;
      auto rows = handlers.equal_range(text_of(job));
      size_t row_count = static_cast<size_t>(std::distance(rows.first, rows.second));
      std::string handler = row_count ? rows.first->second : "none";
      auto record = status_of(*master, ids[job]);
      int status = record ? record->status : -1;
      bool ok = row_count == 1 &&
                ((slave_sent && !master_sent && handler == "Slave1" &&
                  status == link::api_status::kOneSlave) ||
                 (master_sent && !slave_sent && handler == "Local" &&
                  status == link::api_status::kSent) ||
                 j.doubled_jobs.count(job));
      if (!ok)
        j.inconsistent.push_back(text_of(job) + " (" + std::to_string(row_count) + " rows, " +
                                 handler + ", status " + std::to_string(status) +
                                 (slave_sent ? ", slave" : "") + (master_sent ? ", master" : "") +
                                 ")");
    }
    return j;
  }
};

TEST_F(CrashUnits, JobsSpreadWhileTheBalancerTheSlavesApiAndTheMastersMsgcoreAreKilled) {
  start_balancer();
  for (int job = 0; job < kJobs; ++job) send_job(job);

  std::uniform_int_distribution<int> slot(0, 3);
  after_hand_off(2 + static_cast<size_t>(slot(rng)));
  kill_on(*master, "spreadd");
  start_balancer();
  after_hand_off(handed() + 2 + static_cast<size_t>(slot(rng)));
  kill_on(*slave, "apiservice");
  restart_api(*slave);
  after_hand_off(handed() + 2 + static_cast<size_t>(slot(rng)));
  kill_on(*master, "msgcore");
  restart_msgcore(*master, kMasterModems);

  // Settled: every number out, nothing queued or in hand on either unit.
  auto all_out = [&] {
    auto on_master = sent_by(*master, kMasterModems), on_slave = sent_by(*slave, kSlaveModems);
    for (int job = 0; job < kJobs; ++job)
      for (int k = 0; k < kNumbersPerJob; ++k)
        if (!on_master.count(number_of(job, k)) && !on_slave.count(number_of(job, k))) return false;
    for (const Unit* u : {master, slave})
      if (queued_jobs(*u) != 0 || u->read_file("/var/run/dispatched_jobs").value_or("0\n") != "0\n")
        return false;
    return true;
  };
  (void)s.wait_until(all_out, kSettle);

  // The records settle once the last outcome has reached msgcore (it goes
  // with the balancer's next message): judged until they agree, or the bound.
  Judged j;
  (void)s.wait_until([&] { return (j = judge()).inconsistent.empty(); });
  const int once = j.once, twice = j.twice, lost = j.lost, on_slave_count = j.on_slave;
  const std::set<int>& doubled_jobs = j.doubled_jobs;
  const std::vector<std::string>& inconsistent = j.inconsistent;

  std::string figures = "crash rig units: " + std::to_string(kJobs) + " jobs of " +
                        std::to_string(kNumbersPerJob) + " numbers, " +
                        std::to_string(handed()) + " hand-offs by spreadd, " +
                        std::to_string(on_slave_count) + " texts on the slave; kills:";
  for (const Kill& k : kills) figures += " " + k.what + ";";
  for (const auto& [modem, sent_before] : driver_deaths)
    figures += " the master's driver " + std::to_string(modem) + " ended after " +
               std::to_string(sent_before) + " texts;";
  figures += " numbers once " + std::to_string(once) + ", twice " + std::to_string(twice) +
             " (jobs";
  for (int job : doubled_jobs)
    figures += " " + text_of(job) + (j.last_before_driver_death.count(job) ? " (a driver's last)" : "");
  figures += "), lost " + std::to_string(lost) + "; records inconsistent:";
  for (const std::string& i : inconsistent) figures += " " + i + ";";
  std::printf("%s\n", figures.c_str());
  std::fflush(stdout);

  EXPECT_EQ(lost, 0) << figures;
  std::set<int> in_hand;
  for (const Kill& k : kills) in_hand.insert(k.in_hand);
  // Where each number of a doubled job went: a modem's own retry shows as
  // one number twice on one unit, a job sent again as all of them.
  auto on_master = sent_by(*master, kMasterModems), on_slave = sent_by(*slave, kSlaveModems);
  std::string doubled;
  for (int job : doubled_jobs) {
    doubled += "\n  " + text_of(job) + ": on the master";
    for (int k = 0; k < kNumbersPerJob; ++k) doubled += " " + std::to_string(on_master[number_of(job, k)]);
    doubled += ", on the slave";
    for (int k = 0; k < kNumbersPerJob; ++k) doubled += " " + std::to_string(on_slave[number_of(job, k)]);
  }
  EXPECT_LE(doubled_jobs.size(), kills.size()) << figures << doubled;
  for (int job : doubled_jobs)
    EXPECT_TRUE(in_hand.count(job) || j.last_before_driver_death.count(job))
        << text_of(job) << " went twice, neither in hand at a kill nor the last text of a driver "
        << "ended: " << figures << doubled;
  EXPECT_TRUE(inconsistent.empty()) << figures;
  EXPECT_GT(on_slave_count, 0) << "the slave took nothing: " << figures;
}

}  // namespace
