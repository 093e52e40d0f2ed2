// The crash rig's cases on the send side: the mends that sends need to
// survive a daemon killed outright, each on its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "common-quillon/link/outbox_record.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/crash_rig.h"

namespace {

using smsgw::test::CrashRig;
using smsgw::test::Daemon;
using smsgw::test::Scenario;

constexpr double kScale = 0.05;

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
  s.start("outboxd");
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

}  // namespace
