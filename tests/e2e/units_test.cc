// Units working together: a master whose own modems fall behind hands jobs
// to its slaves' send interfaces, and every message goes out exactly once,
// through the master's or a slave's modems. Each unit is a whole appliance
// in namespaces of its own (tests/support/units.h).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "platform/modemsim/modemsim_client.h"
#include "tests/support/units.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Scenario;
using smsgw::test::ScenarioOptions;
using smsgw::test::Unit;
using smsgw::test::UnitOptions;
using smsgw::test::UnitRig;

// A second of the modems' dialogue takes 50 ms.
constexpr double kScale = 0.05;

// lb_conf of a master whose slaves are the given units.
std::string lb_conf(const std::vector<Unit*>& slaves) {
  std::string conf = "master enable\n";
  for (int i = 1; i <= 4; ++i) {
    size_t k = static_cast<size_t>(i - 1);
    if (k < slaves.size())
      conf += "slave" + std::to_string(i) + " enable ops secret " + slaves[k]->address() + " 81\n";
    else
      conf += "slave" + std::to_string(i) + " disable none none 0.0.0.0 2040\n";
  }
  return conf;
}

// One send over the unit's HTTP interface; the id it was given, or 0 with
// the answer in *reply.
uint32_t http_send(const Unit& unit, const std::string& to, const std::string& text,
                   std::string* reply) {
  std::string request = "GET /send?user=ops&password=secret&to=" + to + "&text=" + text +
                        " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n\r\n";
  *reply = smsgw::test::tcp_exchange(unit.address(), 81, request).value_or("<no connection>");
  size_t ok = reply->find("\r\n\r\nOK ");
  return ok == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(reply->substr(ok + 7)));
}

// The numbers that the unit's simulated network received, per number, with
// the texts.
std::multimap<std::string, std::string> delivered(const Unit& unit, int modems) {
  smsgw::modemsim::Client sim(unit.simulator_control());
  std::multimap<std::string, std::string> out;
  for (int m = 0; m < modems; ++m)
    for (const auto& sent : sim.sent(m)) out.emplace(sent.to, sent.text);
  return out;
}

class UnitsScenario : public ::testing::Test {
 protected:
  Scenario s{ScenarioOptions{kScale, false}};
  UnitRig rig{s};
};

TEST_F(UnitsScenario, AMasterUnderLoadHandsJobsToItsSlaveAndEachMessageGoesOnce) {
  Unit& master = rig.add_unit();
  Unit& slave = rig.add_unit();
  // One modem of four: its queue outgrows it at once.
  rig.boot(master, UnitOptions{.modems = 1});
  rig.boot(slave, UnitOptions{.modems = 4});
  ASSERT_TRUE(master.write_file("/var/config/lb_conf", lb_conf({&slave})));
  smsgw::test::Process& lb = master.start("spreadd");

  constexpr int kMessages = 12;
  std::map<uint32_t, std::string> ids;  // id -> number
  for (int i = 0; i < kMessages; ++i) {
    std::string number = "+4477009000" + std::to_string(10 + i);
    std::string reply;
    uint32_t id = http_send(master, "%2B" + number.substr(1), "msg" + std::to_string(i), &reply);
    ASSERT_NE(id, 0u) << "send " << i << ": " << reply;
    ids[id] = number;
  }

  std::multimap<std::string, std::string> on_master, on_slave;
  ASSERT_TRUE(s.wait_until(
      [&] {
        on_master = delivered(master, 1);
        on_slave = delivered(slave, 4);
        return on_master.size() + on_slave.size() >= kMessages;
      },
      Millis(60000)))
      << on_master.size() << " on the master, " << on_slave.size() << " on the slave; spreadd: "
      << lb.stderr_text();
  // Nothing more comes later: every message once.
  std::this_thread::sleep_for(Millis(500));
  on_master = delivered(master, 1);
  on_slave = delivered(slave, 4);
  std::multiset<std::string> all;
  for (const auto& [to, text] : on_master) all.insert(to);
  for (const auto& [to, text] : on_slave) all.insert(to);
  for (const auto& [id, number] : ids) EXPECT_EQ(all.count(number), 1u) << number;
  EXPECT_EQ(all.size(), static_cast<size_t>(kMessages));
  EXPECT_FALSE(on_slave.empty()) << "the slave took nothing";

  // The master's job statistics count what the slave took (written once the
  // slave's answer is in, which may come after its modem has sent).
  std::string expected = " " + std::to_string(on_slave.size()) + "\nSlave2 Disabled";
  std::string stats;
  EXPECT_TRUE(s.wait_until([&] {
    stats = master.read_file("/var/tmp/ld_n_job_stats").value_or("");
    return stats.rfind("Slave1 ", 0) == 0 && stats.find(expected) != std::string::npos;
  })) << stats;
}

}  // namespace
