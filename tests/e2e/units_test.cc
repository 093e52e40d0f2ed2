// Units working together: a master whose own modems fall behind hands jobs
// to its slaves' send interfaces, and every message goes out exactly once,
// through the master's or a slave's modems. Each unit is a whole appliance
// in namespaces of its own (tests/support/units.h).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "common-quillon/link/api_status_file.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/sqlite_db.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/units.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Scenario;
using smsgw::test::ScenarioOptions;
using smsgw::test::Unit;
using smsgw::test::UnitOptions;
using smsgw::test::UnitRig;
using smsgw::test::http_send;

namespace link = smsgw::link;

// A second of the modems' dialogue takes 50 ms.
constexpr double kScale = 0.05;
// A master modem that holds each answer this long (nominal) sends a message
// in about a second at this scale.
constexpr int kSlowModemMs = 5000;

// The numbers that the unit's simulated network received, per number, with
// the texts.
std::multimap<std::string, std::string> delivered(const Unit& unit, int modems) {
  smsgw::modemsim::Client sim(unit.simulator_control());
  std::multimap<std::string, std::string> out;
  for (int m = 0; m < modems; ++m)
    for (const auto& sent : sim.sent(m)) out.emplace(sent.to, sent.text);
  return out;
}

// The API status record of a message on the unit.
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

// Who handled each outbox entry of the unit, by message text ("Local",
// "Slave1", ...).
std::map<std::string, std::string> outbox_handlers(const Unit& unit) {
  std::map<std::string, std::string> out;
  smsgw::Database db;
  if (!db.open(unit.path("/var/Outbox/Outbox.db"), false)) return out;
  smsgw::Statement rows = db.prepare("select sms_txt, hdled from outbox");
  while (rows && rows.step() == SQLITE_ROW) out[rows.column_text(0)] = rows.column_text(1);
  return out;
}

class UnitsScenario : public ::testing::Test {
 protected:
  Scenario s{ScenarioOptions{kScale, false}};
  UnitRig rig{s};

  // Starts the master's balancer and waits until its first pass is over (the
  // second weighs the master's load).
  void start_balancer(Unit& master) {
    lb = &master.start("spreadd");
    ASSERT_TRUE(smsgw::test::wait_for_balancer_passes(s, master)) << lb->stderr_text();
  }
  smsgw::test::Process* lb = nullptr;
};

TEST_F(UnitsScenario, AMasterUnderLoadHandsJobsToItsSlaveAndEachMessageGoesOnce) {
  Unit& master = rig.add_unit();
  Unit& slave = rig.add_unit();
  // One modem of four: its queue outgrows it at once.
  rig.boot(master, UnitOptions{.modems = 1});
  rig.boot(slave, UnitOptions{.modems = 4});
  ASSERT_TRUE(master.write_file("/var/config/lb_conf", smsgw::test::lb_conf_for({&slave})));
  // The master's modem answers slowly: its queue grows with the burst.
  ASSERT_TRUE(smsgw::modemsim::Client(master.simulator_control()).delay(0, kSlowModemMs));
  start_balancer(master);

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
      << lb->stderr_text();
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

  // The master's status records say which messages the slave took: status 6
  // with its address and number (the outcome of the last job goes with the
  // balancer's next message to msgcore).
  for (const auto& [id, number] : ids) {
    if (!on_slave.count(number)) continue;
    std::optional<link::ApiStatusRecord> record;
    EXPECT_TRUE(s.wait_until([&] {
      record = status_of(master, id);
      return record && record->status == link::api_status::kOneSlave;
    })) << "message " << id << " status " << (record ? record->status : -1);
    if (!record) continue;
    EXPECT_EQ(link::format_ipv4(record->slave_address), slave.address()) << id;
    EXPECT_EQ(record->slave_number, 1) << id;
  }

  // So does its outbox.
  std::map<std::string, std::string> handlers;
  EXPECT_TRUE(s.wait_until([&] {
    handlers = outbox_handlers(master);
    return handlers.size() == ids.size();
  })) << handlers.size() << " outbox entries";
  for (const auto& [to, text] : on_slave) EXPECT_EQ(handlers[text], "Slave1") << text;
  for (const auto& [to, text] : on_master) EXPECT_EQ(handlers[text], "Local") << text;

  // The master's job statistics count what the slave took (written once the
  // slave's answer is in, which may come after its modem has sent).
  std::string expected = " " + std::to_string(on_slave.size()) + "\nSlave2 Disabled";
  std::string stats;
  EXPECT_TRUE(s.wait_until([&] {
    stats = master.read_file("/var/tmp/ld_n_job_stats").value_or("");
    return stats.rfind("Slave1 ", 0) == 0 && stats.find(expected) != std::string::npos;
  })) << stats;
}

TEST_F(UnitsScenario, JobsWaitingBehindTheMastersBusyModemsGoToTheSlave) {
  Unit& master = rig.add_unit();
  Unit& slave = rig.add_unit();
  rig.boot(master, UnitOptions{.modems = 4});
  rig.boot(slave, UnitOptions{.modems = 1});
  ASSERT_TRUE(master.write_file("/var/config/lb_conf", smsgw::test::lb_conf_for({&slave})));
  // Each of the master's modems takes some seconds a message.
  smsgw::modemsim::Client master_sim(master.simulator_control());
  for (int m = 0; m < 4; ++m) ASSERT_TRUE(master_sim.delay(m, 4 * kSlowModemMs));

  // Four jobs keep the master's four modems busy; two more wait in its
  // queue: fewer than its ready modems, yet none of those modems is free.
  std::map<uint32_t, std::string> ids;
  auto send = [&](int i) {
    std::string number = "6660" + std::to_string(10 + i), reply;
    uint32_t id = http_send(master, number, "busy" + std::to_string(i), &reply);
    EXPECT_NE(id, 0u) << reply;
    ids[id] = number;
  };
  for (int i = 0; i < 4; ++i) send(i);
  ASSERT_TRUE(s.wait_until([&] { return master.read_file("/var/run/dispatched_jobs") == "4\n"; }))
      << master.read_file("/var/run/dispatched_jobs").value_or("no count");
  send(4);
  send(5);
  ASSERT_TRUE(s.wait_until([&] {
    return master.read_file("/var/run/job_stats_file").value_or("").rfind("2\n", 0) == 0;
  }));
  start_balancer(master);

  std::multimap<std::string, std::string> on_master, on_slave;
  ASSERT_TRUE(s.wait_until([&] {
    on_master = delivered(master, 4);
    on_slave = delivered(slave, 1);
    return on_master.size() + on_slave.size() >= 6;
  }, Millis(60000))) << on_master.size() << " on the master, " << on_slave.size() << " on the slave";
  std::this_thread::sleep_for(Millis(500));
  on_master = delivered(master, 4);
  on_slave = delivered(slave, 1);
  EXPECT_EQ(on_master.size(), 4u);
  EXPECT_EQ(on_slave.size(), 2u);
  for (const char* text : {"busy4", "busy5"}) {
    bool on_the_slave = false;
    for (const auto& [to, t] : on_slave) on_the_slave |= t == text;
    EXPECT_TRUE(on_the_slave) << text;
  }
  std::map<std::string, std::string> handlers;
  EXPECT_TRUE(s.wait_until([&] {
    handlers = outbox_handlers(master);
    return handlers.size() == ids.size();
  })) << handlers.size() << " outbox entries";
  EXPECT_EQ(handlers["busy4"], "Slave1");
  EXPECT_EQ(handlers["busy5"], "Slave1");
  EXPECT_EQ(handlers["busy0"], "Local");
}

TEST_F(UnitsScenario, JobsASlaveRefusesGoBackToTheMastersOwnModems) {
  Unit& master = rig.add_unit();
  Unit& slave = rig.add_unit();
  rig.boot(master, UnitOptions{.modems = 1});
  rig.boot(slave, UnitOptions{.modems = 1});
  // The master knows the wrong password: the slave answers "Err: 601".
  ASSERT_TRUE(master.write_file("/var/config/lb_conf", smsgw::test::lb_conf_for({&slave}, "wrong")));
  ASSERT_TRUE(smsgw::modemsim::Client(master.simulator_control()).delay(0, kSlowModemMs));
  start_balancer(master);

  constexpr int kMessages = 6;
  std::map<uint32_t, std::string> ids;
  for (int i = 0; i < kMessages; ++i) {
    std::string number = "5550" + std::to_string(i);
    std::string reply;
    uint32_t id = http_send(master, number, "back" + std::to_string(i), &reply);
    ASSERT_NE(id, 0u) << reply;
    ids[id] = number;
  }
  std::multimap<std::string, std::string> on_master;
  ASSERT_TRUE(s.wait_until([&] {
    on_master = delivered(master, 1);
    return on_master.size() >= kMessages;
  }, Millis(60000))) << on_master.size();
  std::this_thread::sleep_for(Millis(500));
  on_master = delivered(master, 1);
  EXPECT_TRUE(delivered(slave, 1).empty());
  for (const auto& [id, number] : ids) EXPECT_EQ(on_master.count(number), 1u) << number;
  EXPECT_TRUE(s.wait_for_text_in_file(master.path("/var/log/spreadd_live.log"), "Err: 601"));
  // Their records follow the master's own modems to "Done".
  for (const auto& [id, number] : ids) {
    std::optional<link::ApiStatusRecord> record;
    EXPECT_TRUE(s.wait_until([&] {
      record = status_of(master, id);
      return record && record->status == link::api_status::kSent;
    })) << "message " << id << " status " << (record ? record->status : -1);
  }
  // The log shows the request without the password.
  auto log = master.read_file("/var/log/spreadd_live.log").value_or("");
  EXPECT_EQ(log.find("wrong"), std::string::npos);
  EXPECT_NE(log.find("passwd=&cat=4"), std::string::npos);
  // The slave logged the refused login, without the password either.
  auto slave_log = slave.read_file("/var/log/messages").value_or("");
  EXPECT_NE(slave_log.find("Refused login of user ops from " + master.address()), std::string::npos)
      << slave_log;
  EXPECT_EQ(slave_log.find("wrong"), std::string::npos);
}

TEST_F(UnitsScenario, FiveUnitsShareABurstAndEachSlaveTakesItsTurn) {
  Unit& master = rig.add_unit();
  std::vector<Unit*> slaves;
  for (int i = 0; i < 4; ++i) slaves.push_back(&rig.add_unit());
  rig.boot(master, UnitOptions{.modems = 1});
  for (Unit* slave : slaves) rig.boot(*slave, UnitOptions{.modems = 1});
  ASSERT_TRUE(master.write_file("/var/config/lb_conf", smsgw::test::lb_conf_for(slaves)));
  ASSERT_TRUE(smsgw::modemsim::Client(master.simulator_control()).delay(0, kSlowModemMs));
  start_balancer(master);

  constexpr int kMessages = 16;
  std::set<std::string> numbers;
  for (int i = 0; i < kMessages; ++i) {
    std::string number = "7770" + std::to_string(10 + i);
    std::string reply;
    ASSERT_NE(http_send(master, number, "five" + std::to_string(i), &reply), 0u) << reply;
    numbers.insert(number);
  }
  auto everywhere = [&] {
    std::multiset<std::string> all;
    for (const auto& [to, text] : delivered(master, 1)) all.insert(to);
    for (Unit* slave : slaves)
      for (const auto& [to, text] : delivered(*slave, 1)) all.insert(to);
    return all;
  };
  std::multiset<std::string> all;
  ASSERT_TRUE(s.wait_until([&] {
    all = everywhere();
    return all.size() >= kMessages;
  }, Millis(60000))) << all.size();
  std::this_thread::sleep_for(Millis(500));
  all = everywhere();
  EXPECT_EQ(all.size(), static_cast<size_t>(kMessages));
  for (const auto& n : numbers) EXPECT_EQ(all.count(n), 1u) << n;
  // Each slave was asked in turn: every one of them sent some.
  for (Unit* slave : slaves) EXPECT_FALSE(delivered(*slave, 1).empty()) << slave->address();
}

}  // namespace
