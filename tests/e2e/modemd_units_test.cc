// Several drivers of one unit side by side: the real modemd for modems 0 and
// 1 on one modem simulator, the test in the place of msgcore and the job
// dispatcher. A job handed to one driver is sent by that driver's modem
// alone, whatever the other driver does meanwhile (start, crash, restart).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/driver_peers.h"
#include "tests/support/harness.h"
#include "common-quillon/link/command_port.h"
#include "common-quillon/link/job_file.h"
#include "platform/modemsim/modemsim_client.h"

namespace {

using smsgw::modemsim::Client;
using smsgw::test::Process;
using smsgw::test::Scenario;

constexpr double kScale = 0.1;
const char* const kDevices[] = {"/dev/ttyMU1a", "/dev/ttyMU1b"};

class ModemdUnit : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  smsgw::test::DriverPeers peers;
  Client sim;
  Process* drivers[2] = {nullptr, nullptr};
  std::vector<std::string> ld_seen;

  void SetUp() override {
    ASSERT_TRUE(smsgw::test::start_driver_peers(s, peers, {kDevices[0], kDevices[1]}, sim));
  }

  void start_driver(int modem) { drivers[modem] = &s.start("modemd", {kDevices[modem]}); }

  // Reads LD FIFO lines until the expected one has come (now or before);
  // false when it never comes.
  bool wait_ld(const std::string& expected) {
    if (std::find(ld_seen.begin(), ld_seen.end(), expected) != ld_seen.end()) return true;
    while (auto line = s.read_line(peers.ld.get())) {
      ld_seen.push_back(*line);
      if (*line == expected) return true;
    }
    return false;
  }

  void send_job(int modem, const std::string& name, const std::vector<std::string>& numbers) {
    smsgw::link::JobFile job{static_cast<int32_t>(numbers.size()), 0, "unit", numbers};
    std::string path = name.substr(name.find('/'));
    ASSERT_TRUE(s.write_file(path, *smsgw::link::encode_job_file(job)));
    ASSERT_TRUE(s.udp_send(*smsgw::link::command_port(modem), name));
  }

  std::vector<std::string> sent_to(int modem) {
    std::vector<std::string> out;
    for (const auto& m : sim.sent(modem)) out.push_back(m.to);
    return out;
  }

  // The SIM of modem 0 leaves, so that a job handed to its driver stays in
  // that driver's list while the test works with the other driver.
  void take_sim_of_modem_0() {
    ASSERT_TRUE(sim.remove_sim(0));
    ASSERT_TRUE(s.wait_until([&] { return peers.states->data()[0] == '0'; }));
  }
};

size_t count(const std::vector<std::string>& v, const std::string& x) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), x));
}

TEST_F(ModemdUnit, DriverStartingBesideABusyOneSendsOnlyItsOwnJobs) {
  start_driver(0);
  ASSERT_TRUE(wait_ld("free:0")) << drivers[0]->stderr_text();
  take_sim_of_modem_0();
  send_job(0, "api /tmp/jobM-21-0-2", {"7001", "7002", "7003"});
  ASSERT_TRUE(s.wait_for_text_in_file("/var/run/unfinished_jobs", "/tmp/jobM-21-0-2"));

  start_driver(1);
  ASSERT_TRUE(wait_ld("free:1")) << drivers[1]->stderr_text();
  // Jobs loaded at start-up come before this one in the driver's queue.
  send_job(1, "api /tmp/jobN-22-1-2", {"8001"});
  ASSERT_TRUE(wait_ld("Msg_Modem:1:1:22")) << drivers[1]->stderr_text();
  ASSERT_TRUE(sim.insert_sim(0));
  ASSERT_TRUE(wait_ld("Msg_Modem:0:1:21")) << drivers[0]->stderr_text();

  EXPECT_EQ(sent_to(0), (std::vector<std::string>{"7001", "7002", "7003"}));
  EXPECT_EQ(sent_to(1), std::vector<std::string>{"8001"});
  EXPECT_EQ(count(ld_seen, "Msg_Modem:1:1:21"), 0u);
  // The driver announces the finished job before it rewrites its list.
  EXPECT_TRUE(s.wait_until([&] { return s.read_file("/var/run/unfinished_jobs") == ""; }))
      << s.read_file("/var/run/unfinished_jobs").value_or("?");
  EXPECT_EQ(s.read_file("/var/run/unfinished_jobs.1").value_or("?"), "");
}

TEST_F(ModemdUnit, RestartedDriverResumesItsOwnJobOnly) {
  start_driver(0);
  start_driver(1);
  ASSERT_TRUE(wait_ld("free:0"));
  ASSERT_TRUE(wait_ld("free:1"));
  // Modem 0 completes one number and then loses its SIM; its job waits.
  ASSERT_TRUE(sim.delay(0, 1000));
  send_job(0, "api /tmp/jobM-31-0-2", {"7001", "7002", "7003"});
  ASSERT_TRUE(s.wait_until([&] { return sim.sent(0).size() >= 1; }));
  take_sim_of_modem_0();
  // Modem 1 is killed in the middle of its own job and started again, as
  // msgcore restarts a driver that ended.
  ASSERT_TRUE(sim.delay(1, 1000));
  send_job(1, "api /tmp/jobN-32-1-2", {"8001", "8002", "8003", "8004"});
  ASSERT_TRUE(s.wait_until([&] { return sim.sent(1).size() >= 2; }));
  drivers[1]->signal(SIGKILL);
  drivers[1]->wait_exit();
  ASSERT_TRUE(sim.delay(1, 0));
  start_driver(1);
  ASSERT_TRUE(wait_ld("Msg_Modem:1:1:32")) << drivers[1]->stderr_text();
  ASSERT_TRUE(sim.delay(0, 0));
  ASSERT_TRUE(sim.insert_sim(0));
  ASSERT_TRUE(wait_ld("Msg_Modem:0:1:31")) << drivers[0]->stderr_text();

  std::vector<std::string> to0 = sent_to(0), to1 = sent_to(1);
  for (const char* number : {"7001", "7002", "7003"}) {
    EXPECT_EQ(count(to0, number), 1u) << number;
    EXPECT_EQ(count(to1, number), 0u) << number;
  }
  EXPECT_EQ(count(to1, "8001"), 1u);
  EXPECT_LE(count(to1, "8002"), 2u) << "unconfirmed when killed";
  for (const char* number : {"8003", "8004"}) EXPECT_EQ(count(to1, number), 1u) << number;
  for (const char* number : {"8001", "8002", "8003", "8004"}) EXPECT_EQ(count(to0, number), 0u);
}

}  // namespace
