// Crash rig of the API service: an integrator submits sends through the
// HTTP port and the line port of a whole four-modem unit while the API
// service is killed with SIGKILL three times, at moments drawn from a fixed
// seed, and started again as the boot does. Every submission that got an
// id must reach the simulated network exactly once per number and its
// status record must say it was sent; a submission without an id may be
// lost (or sent), never sent twice, and no status record may be left
// saying that a message is still on its way. The run prints its figures.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common-quillon/link/api_status_file.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/password_hash.h"
#include "tests/support/crash_rig.h"
#include "tests/support/units.h"

namespace {

using smsgw::test::CrashRig;
using smsgw::test::Millis;
using smsgw::test::Process;
using smsgw::test::Scenario;
using smsgw::test::ScenarioOptions;
namespace link = smsgw::link;

constexpr double kScale = 0.05;
constexpr int kSubmissions = 40;
constexpr int kNumbersEach = 2;
constexpr int kKills = 3;
constexpr unsigned kSeed = 17;
constexpr const char* kHost = "127.0.0.1";
constexpr uint16_t kHttpPort = 81;
constexpr uint16_t kLinePort = 2040;

std::string number_of(int sub, int k) { return std::to_string(5500000 + sub * 10 + k); }

// One submission as the integrator makes it: HTTP for even ones, a line
// request on the TCP port for odd ones. The id it got, 0 when the exchange
// gave none, nothing when there was no connection (nothing was submitted).
std::optional<uint32_t> submit(int sub) {
  std::string query = "/send?user=ops&password=secret&to=" + number_of(sub, 0);
  for (int k = 1; k < kNumbersEach; ++k) query += "," + number_of(sub, k);
  char text[16];
  std::snprintf(text, sizeof text, "sub%02d", sub);
  query += std::string("&text=") + text;
  bool http = sub % 2 == 0;
  std::string request = http ? "GET " + query + " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n\r\n"
                             : query + "\r\n";
  auto reply = smsgw::test::tcp_exchange(kHost, http ? kHttpPort : kLinePort, request, Millis(15000));
  if (!reply) return std::nullopt;
  size_t ok = reply->find(http ? "\r\n\r\nOK " : "OK ");
  if (ok == std::string::npos || (!http && ok != 0)) return 0;
  return static_cast<uint32_t>(std::stoul(reply->substr(ok + (http ? 7 : 3))));
}

// Every record of the status file: id -> status.
std::map<uint32_t, int> status_records(const Scenario& s) {
  std::map<uint32_t, int> out;
  auto file = s.read_file(link::kApiStatusPath);
  if (!file) return out;
  for (size_t at = link::kApiStatusHeaderSize; at + link::kApiStatusRecordSize <= file->size();
       at += link::kApiStatusRecordSize) {
    auto record = link::parse_api_status_record(file->substr(at, link::kApiStatusRecordSize));
    if (record) out[record->id] = record->status;
  }
  return out;
}

class CrashApi : public ::testing::Test {
 protected:
  Scenario s{ScenarioOptions{kScale, false}};
  CrashRig rig{s};
  Process* api = nullptr;

  void SetUp() override {
    rig.boot();
    auto hash = smsgw::hash_password("secret");
    ASSERT_TRUE(hash);
    ASSERT_TRUE(s.write_file("/var/config/user-sms", "ops^|^" + *hash + "^|^1\n"));
    ASSERT_TRUE(s.write_file("/var/config/api.conf",
                             "tcp-status=enable\ntcp-port=2040\napi-status=enable\napi-port=81\n"));
    start_api();
  }

  void start_api() {
    api = &s.start("apiservice");
    ASSERT_TRUE(s.wait_until([&] {
      return smsgw::test::tcp_accepts(kHost, kHttpPort) && smsgw::test::tcp_accepts(kHost, kLinePort);
    })) << api->stderr_text();
  }
};

TEST_F(CrashApi, SubmissionsWhileTheApiServiceIsKilled) {
  std::mt19937 rng(kSeed);
  std::vector<int> kill_after;  // submissions made before each kill
  std::vector<int> kill_delay_ms;
  for (int i = 0; i < kKills; ++i) {
    kill_after.push_back(4 + i * (kSubmissions - 8) / kKills + static_cast<int>(rng() % 6));
    kill_delay_ms.push_back(static_cast<int>(rng() % 8));
  }

  // The integrator, in a thread of its own: one submission after another;
  // one that finds the service down is made again a little later.
  std::mutex mutex;
  std::vector<uint32_t> ids(kSubmissions, 0);
  std::atomic<int> made{0};
  std::atomic<bool> stop{false};
  std::thread integrator([&] {
    for (int sub = 0; sub < kSubmissions && !stop; ++sub) {
      std::optional<uint32_t> id;
      while (!stop && !(id = submit(sub))) std::this_thread::sleep_for(Millis(5));
      {
        std::lock_guard<std::mutex> lock(mutex);
        ids[static_cast<size_t>(sub)] = id.value_or(0);
      }
      made = sub + 1;
      std::this_thread::sleep_for(Millis(3));
    }
  });
  // Joined on every way out of the test, a failed step's too.
  struct Joined {
    std::thread& t;
    std::atomic<bool>& stop;
    ~Joined() {
      if (t.joinable()) {
        stop = true;
        t.join();
      }
    }
  } joined{integrator, stop};

  std::string kills;
  for (int i = 0; i < kKills; ++i) {
    (void)s.wait_until([&] { return made >= kill_after[static_cast<size_t>(i)]; });
    std::this_thread::sleep_for(Millis(kill_delay_ms[static_cast<size_t>(i)]));
    int at = made;
    ASSERT_TRUE(api->signal(SIGKILL)) << "the API service had ended by itself";
    ASSERT_TRUE(api->wait_exit());
    kills += " after submission " + std::to_string(at) + " (+" +
             std::to_string(kill_delay_ms[static_cast<size_t>(i)]) + " ms);";
    start_api();
  }
  integrator.join();

  // Settled: every number of a submission with an id out, the queue empty.
  auto settled = [&] {
    auto counts = rig.network_counts();
    for (int sub = 0; sub < kSubmissions; ++sub)
      if (ids[static_cast<size_t>(sub)] != 0)
        for (int k = 0; k < kNumbersEach; ++k)
          if (!counts.count(number_of(sub, k))) return false;
    auto queued = rig.pending_jobs();
    return queued && queued->empty();
  };
  (void)s.wait_until(settled, Millis(60000));
  // The records of messages that went out say so once their last number
  // has been reported.
  auto records_settled = [&] {
    for (const auto& [id, status] : status_records(s))
      if (status == 2 || status == 3) return false;
    return true;
  };
  (void)s.wait_until(records_settled);

  auto counts = rig.network_counts();
  auto records = status_records(s);
  int with_id = 0, without_id = 0, sent_without_id = 0, lost_with_id = 0, twice = 0;
  std::string faults;
  std::map<uint32_t, int> given;  // id -> submission
  for (int sub = 0; sub < kSubmissions; ++sub) {
    uint32_t id = ids[static_cast<size_t>(sub)];
    int out = 0;
    for (int k = 0; k < kNumbersEach; ++k) {
      auto it = counts.find(number_of(sub, k));
      int n = it == counts.end() ? 0 : it->second;
      out += n > 0;
      if (n > 1) {
        ++twice;
        faults += " " + number_of(sub, k) + " sent " + std::to_string(n) + " times;";
      }
    }
    if (id == 0) {
      ++without_id;
      sent_without_id += out > 0;
      continue;
    }
    ++with_id;
    given[id] = sub;
    if (out < kNumbersEach) {
      ++lost_with_id;
      faults += " submission " + std::to_string(sub) + " (id " + std::to_string(id) + ") lost;";
    }
    auto record = records.find(id);
    if (record == records.end() || record->second != 0)
      faults += " id " + std::to_string(id) + " status " +
                (record == records.end() ? std::string("missing") : std::to_string(record->second)) +
                ";";
  }
  int unclaimed = 0;
  for (const auto& [id, status] : records) {
    if (given.count(id)) continue;
    ++unclaimed;
    if (status == 2 || status == 3)
      faults += " id " + std::to_string(id) + " given to no one, left at status " +
                std::to_string(status) + ";";
  }
  for (const auto& name : rig.files_in("/tmp"))
    if (name.rfind("api", 0) == 0) faults += " job file /tmp/" + name + " left;";

  std::printf(
      "crash rig api: %d submissions of %d numbers; kills:%s %d with an id, %d without (%d of "
      "them sent anyway), %zu status records (%d given to no one); lost with an id %d, numbers "
      "twice %d; faults:%s\n",
      kSubmissions, kNumbersEach, kills.c_str(), with_id, without_id, sent_without_id,
      records.size(), unclaimed, lost_with_id, twice, faults.c_str());
  std::fflush(stdout);
  EXPECT_TRUE(faults.empty()) << faults;
  EXPECT_GT(with_id, kSubmissions / 2) << "the service took too little to judge";
}

}  // namespace
