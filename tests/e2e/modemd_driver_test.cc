// The modem driver as a process: the real modemd on the modem simulator's
// pseudo-terminal, the real system logger, and the test holding msgcore's
// socket, the LD FIFO and the shared segments in the place of msgcore and
// the job dispatcher.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/driver_peers.h"
#include "tests/support/harness.h"
#include "common-quillon/link/command_port.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/pid_file.h"
#include "platform/modemsim/modemsim_client.h"

namespace {

using smsgw::modemsim::Client;
using smsgw::test::Millis;
using smsgw::test::Process;
using smsgw::test::Scenario;

// A second of the dialogue takes 100 ms: room enough for the simulator to
// answer within the driver's one-second pauses on a loaded machine.
constexpr double kScale = 0.1;

// The last letter of the device picks the modem's slot: "a" is slot 0 here, and "d" in the last
// test is slot 3. The slot then appears in the FIFO lines, the log names and the command port.
constexpr const char* kDevice = "/dev/ttyMU1a";

// Stands up the driver's surroundings for each test but leaves the driver itself to
// start_driver(), so that a test can first set how the simulated modem behaves.
class ModemdScenario : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  smsgw::test::DriverPeers peers;
  Client sim;
  Process* driver = nullptr;

  void SetUp() override {
    ASSERT_TRUE(smsgw::test::start_driver_peers(s, peers, {kDevice}, sim));
  }

  // Starts the driver and waits for its free message.
  void start_driver(bool expect_free = true) {
    // A test may call this again after the driver has died; the pointer then follows the new
    // process.
    driver = &s.start("modemd", {kDevice});
    if (expect_free) {
      // This takes the "free" line out of the FIFO, so the next line() a test reads is the result
      // of its own job. With expect_free false the line stays there for the caller. A failed
      // ASSERT leaves only this helper, not the test that called it.
      ASSERT_EQ(line(), "free:0") << driver->stderr_text();
    }
  }

  // Lines are taken in the order the driver wrote them. A timeout becomes a visible text, so the
  // caller's comparison fails and shows that nothing came.
  std::string line(Millis wait = smsgw::test::kWait) {
    return s.read_line(peers.ld.get(), wait).value_or("<no line>");
  }

  std::string to_msgcore() { return Scenario::receive_text(peers.core.get()).value_or("<nothing>"); }

  // Writes a job file and hands its name to the driver's command port.
  void send_job(const std::string& path, int encoding, const std::string& text,
                const std::vector<std::string>& numbers, const std::string& prefix = "") {
    smsgw::link::JobFile job;
    // The count comes from the list, so the two cannot disagree in the file.
    job.count = static_cast<int32_t>(numbers.size());
    job.encoding = encoding;
    job.text = text;
    job.numbers = numbers;
    ASSERT_TRUE(s.write_file(path, *smsgw::link::encode_job_file(job)));
    // The file has to be complete before its name is sent, because the driver reads it by that
    // name. With the prefix "api " the datagram reads "api /tmp/jobA-17-1-2", and the result then
    // goes to msgcore as well.
    ASSERT_TRUE(s.udp_send(*smsgw::link::command_port(0), prefix + path));
  }

  // Recipients in the order the simulator lists them. Refused tries are not among them; those show
  // only in host_bytes().
  std::vector<std::string> sent_to() {
    std::vector<std::string> out;
    for (const auto& m : sim.sent(0)) out.push_back(m.to);
    return out;
  }

  // Reads what is there now and gives "" for a missing file. Log lines pass through a separate
  // logger process, so a test calls wait_log() first.
  std::string log_file(const std::string& name) {
    return s.read_file("/var/log/" + name).value_or("");
  }
  bool wait_log(const std::string& name, const std::string& text) {
    return s.wait_for_text_in_file("/var/log/" + name, text);
  }
};

TEST_F(ModemdScenario, StartsAndAnnouncesItself) {
  start_driver();
  // AT+CNMI ends the list checked below, so this wait lets the initialisation get that far before
  // the simulator's bytes are read.
  ASSERT_TRUE(wait_log("modem0_live.log", "livelog: [SEND] : AT+CNMI=2,2,0,0,0"));
  // The shared segment holds one character per slot: '1' while the modem is usable, '0' once its
  // SIM is out or the driver has stopped.
  EXPECT_EQ(peers.states->data()[0], '1');
  auto pid_file = smsgw::link::read_pid_file();
  ASSERT_TRUE(pid_file);
  auto record = smsgw::link::find_pid_record(*pid_file, kDevice);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->slot, 0);
  // The record keeps 16 bits of the process id, so the real one is cut the same way: 70000 would
  // be compared as 4464.
  EXPECT_EQ(record->record.pid, static_cast<uint16_t>(driver->pid()));
  // The initialisation went out as the driver's fixed list.
  std::string host = sim.host_bytes(0);
  size_t at = 0;
  for (const char* command : {"AT+CFUN=0\r\n", "ATE0\r\n", "AT+CMEE=1\r\n", "AT+CMGF=1\r\n",
                              "AT+CSDH=1\r\n", "AT+WUSS=1\r\n", "AT+CSMS=0\r\n", "AT+WIND=9\r\n",
                              "AT+CNMI=2,2,0,0,0\r\n"}) {
    // Each search starts at the previous match, which checks the order of the commands while
    // allowing others in between.
    at = host.find(command, at);
    ASSERT_NE(at, std::string::npos) << command << " in " << host;
  }
  // SIGUSR1 writes the statistics; SIGTERM ends the driver cleanly.
  driver->signal(SIGUSR1);
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/sms_stats_modem0", "sim_status=Enabled"));
  EXPECT_EQ(WEXITSTATUS(driver->stop()), 0);
  EXPECT_EQ(peers.states->data()[0], '0');
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/sms_stats_modem0", "sim_status=Disabled - SIM Inactive"));
}

TEST_F(ModemdScenario, ApiJobToThreeNumbersOneRefused) {
  start_driver();
  ASSERT_TRUE(sim.refuse(0, "222"));
  ASSERT_TRUE(sim.clear(0));
  send_job("/tmp/jobA-17-1-2", 0, "Hello", {"111", "222", "333"}, "api ");
  // The last field is the job's number, taken from the file name: 17 from "jobA-17-1-2", but 0 for
  // a shorter name such as "jobB-1-2". The field before it is 1 although one number was refused;
  // it is 0 when the job file is missing.
  EXPECT_EQ(line(), "Msg_Modem:0:1:17") << driver->stderr_text();
  EXPECT_EQ(to_msgcore(), "SMSGapi 17 1");
  EXPECT_FALSE(s.exists("/tmp/jobA-17-1-2"));
  // The "?" tells a missing file from an empty one: the file must exist and hold no job.
  EXPECT_EQ(s.read_file("/var/run/unfinished_jobs").value_or("?"), "");

  // 111 and 333 once each; 222 three times, each refused after Ctrl-Z.
  EXPECT_EQ(sent_to(), (std::vector<std::string>{"111", "333"}));
  std::string host = sim.host_bytes(0);
  size_t tries = 0;
  for (size_t at = host.find("AT+CMGS=222\r\nHello\x1A"); at != std::string::npos;
       at = host.find("AT+CMGS=222\r\nHello\x1A", at + 1))
    ++tries;
  EXPECT_EQ(tries, 3u);
  EXPECT_NE(host.find("AT+CMGS=111\r\nHello\x1A"), std::string::npos) << host;
  EXPECT_NE(host.find("AT+CMGS=333\r\nHello\x1A"), std::string::npos) << host;
  // The search starts at the last try for 222, so the AT+CFUN=0 of the start-up cannot satisfy it.
  EXPECT_NE(host.find("AT+CFUN=0", host.rfind("AT+CMGS=222")), std::string::npos)
      << "the modem is reset after the third refusal";

  // 333 is the last number sent. Once its line is in the file the one for 111 must be too, and the
  // absence of 222 means something.
  EXPECT_TRUE(wait_log("modem0_sent.log", "sentlog: [SENT TO] : 333 : [MSG] : Hello"));
  std::string sent_log = log_file("modem0_sent.log");
  EXPECT_NE(sent_log.find("sentlog: [SENT TO] : 111 : [MSG] : Hello"), std::string::npos);
  EXPECT_EQ(sent_log.find("222"), std::string::npos);
  EXPECT_TRUE(wait_log("modem0_fail.log", "faillog: [FAILED TO] : 222 : [MSG] : Hello"));
  EXPECT_TRUE(wait_log("modem0_live.log", "livelog: [SEND] : AT+CMGS=111"));
  EXPECT_TRUE(wait_log("modem0_live.log", "+CMS ERROR: 500"));
}

TEST_F(ModemdScenario, LongTextsGoInNumberedParts) {
  start_driver();
  ASSERT_TRUE(sim.clear(0));
  // One character more than a single 7-bit message holds.
  std::string text(161, 'x');
  send_job("/tmp/jobB-1-2", 0, text, {"5550001"});
  // The first job is over before the second is handed in, which fixes the order of the four parts
  // checked below.
  EXPECT_EQ(line(), "Msg_Modem:0:1:0");
  std::string ucs2;
  for (int i = 0; i < 75; ++i) ucs2 += "0041";  // 300 hex digits
  send_job("/tmp/jobC-1-2", 2, ucs2, {"5550002"});
  EXPECT_EQ(line(), "Msg_Modem:0:1:0");

  auto sent = sim.sent(0);
  ASSERT_EQ(sent.size(), 4u);
  // The mark takes 6 of the 160 characters, leaving 154 for the text; the second part carries the
  // other 161 - 154 = 7.
  EXPECT_EQ(sent[0].text, "(1of2)" + std::string(154, 'x'));
  EXPECT_EQ(sent[1].text, "(2of2)" + std::string(7, 'x'));
  EXPECT_EQ(sent[2].encoding, "ucs2");
  EXPECT_EQ(sent[2].dcs, 8);
  // A UCS-2 message holds 70 characters, or 280 hex digits. The mark "(1of2)" is itself written in
  // UCS-2 and takes 24 of them, so 256 digits of text fit and 44 are left for the second part.
  EXPECT_EQ(sent[2].text, "00280031006F006600320029" + ucs2.substr(0, 256));
  EXPECT_EQ(sent[3].text, "00280032006F006600320029" + ucs2.substr(256));
  EXPECT_EQ(sent[3].cscs, "HEX");
  // Back in its own character set after the job.
  EXPECT_TRUE(s.wait_until([&] { return sim.status_field(0, "cscs") == "PCCP437"; }));
}

TEST_F(ModemdScenario, IncomingMessagesReachMsgcoreExactly) {
  start_driver();
  smsgw::modemsim::Arrival at;
  // The driver splits this at the comma into a date and a time field and drops the zone "+08".
  at.timestamp = "07/10/25,14:30:12+08";
  ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct,
                          smsgw::modemsim::Encoding::seven_bit, "+4917012345", "Hi \x82", at));
  // The modem's byte 0x82 is an e with acute accent in code page 437 and reaches msgcore as
  // Latin-1 0xE9. The 8-bit and UCS-2 texts below pass unchanged. The last field tells the
  // encodings apart: 0, 1 and 2.
  EXPECT_EQ(to_msgcore(), "SMSG^|^+4917012345^|^07/10/25^|^14:30:12^|^Hi \xE9^|^0^|^");
  ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct,
                          smsgw::modemsim::Encoding::eight_bit, "+4917012345", "\xC4\x01z", at));
  EXPECT_EQ(to_msgcore(), "SMSG^|^+4917012345^|^07/10/25^|^14:30:12^|^\xC4\x01z^|^1^|^");
  ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct, smsgw::modemsim::Encoding::ucs2,
                          "+4917012345", "004800690020263A", at));
  EXPECT_EQ(to_msgcore(), "SMSG^|^+4917012345^|^07/10/25^|^14:30:12^|^004800690020263A^|^2^|^");
  // Garbage and a cut entry change nothing; the next message still arrives.
  ASSERT_TRUE(sim.inject(0, std::string("\xFF\xFEgarbage\r\n+CMT: \"+1\",,\"07/1") +
                                std::string(2000, 'z')));
  // The injected header breaks off inside its timestamp and 2000 bytes follow without a line end.
  // The driver has to give up that entry and still recognise the next header.
  ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct,
                          smsgw::modemsim::Encoding::seven_bit, "+4917012345", "after", at));
  EXPECT_EQ(to_msgcore(), "SMSG^|^+4917012345^|^07/10/25^|^14:30:12^|^after^|^0^|^");
  // One left stored in the modem is read back and deleted by the sweep that
  // follows every reset.
  ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::quiet,
                          smsgw::modemsim::Encoding::seven_bit, "5551234", "stored", at));
  ASSERT_TRUE(s.udp_send(*smsgw::link::command_port(0), "cmd reset_modem"));
  EXPECT_EQ(to_msgcore(), "SMSG^|^5551234^|^07/10/25^|^14:30:12^|^stored^|^0^|^");
  // The message is forwarded before it is deleted from the modem, so its removal is waited for.
  EXPECT_TRUE(s.wait_until([&] { return sim.stored(0).empty(); }));
  EXPECT_TRUE(wait_log("modem0_recv.log", "recvlog: [RECV FROM] : 5551234 : [MSG] : stored"));
}

TEST_F(ModemdScenario, OtherModemShapesSendAndReceiveAlike) {
  start_driver();
  smsgw::modemsim::Arrival at;
  at.timestamp = "07/10/25,14:30:12+08";
  int serial = 0;
  for (const char* profile : {"simcom", "quirky"}) {
    SCOPED_TRACE(profile);
    // The profile changes under a running driver, which gets no new start to adapt to it.
    ASSERT_TRUE(sim.profile(0, profile));
    ASSERT_TRUE(sim.clear(0));
    send_job("/tmp/jobQ" + std::to_string(serial++) + "-1-2", 0, "shape", {"4001", "4002"});
    EXPECT_EQ(line(), "Msg_Modem:0:1:0");
    EXPECT_EQ(sent_to(), (std::vector<std::string>{"4001", "4002"}));
    ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct,
                            smsgw::modemsim::Encoding::seven_bit, "+4917012345", "shape", at));
    EXPECT_EQ(to_msgcore(), "SMSG^|^+4917012345^|^07/10/25^|^14:30:12^|^shape^|^0^|^");
  }
  // A modem that hands its output out in small pieces with pauses between.
  ASSERT_TRUE(sim.profile(0, "default"));
  // The header line alone is longer than 16 bytes, so the driver has to keep a partial entry over
  // several reads until it is whole.
  ASSERT_TRUE(sim.split(0, 16, 1500));
  ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct,
                          smsgw::modemsim::Encoding::seven_bit, "+4917012345", "in pieces", at));
  EXPECT_EQ(to_msgcore(), "SMSG^|^+4917012345^|^07/10/25^|^14:30:12^|^in pieces^|^0^|^");
}

TEST_F(ModemdScenario, SimRemovedMidJobFinishesAfterItReturns) {
  start_driver();
  ASSERT_TRUE(sim.clear(0));
  // Slow answers keep the job going long enough for the SIM to be pulled between two numbers.
  ASSERT_TRUE(sim.delay(0, 2000));
  send_job("/tmp/jobD-1-2", 0, "abc", {"1001", "1002", "1003", "1004"});
  ASSERT_TRUE(s.wait_until([&] { return sim.sent(0).size() >= 1; }));
  ASSERT_TRUE(sim.remove_sim(0));
  EXPECT_TRUE(s.wait_until([&] { return peers.states->data()[0] == '0'; }));
  // The delay goes only after the driver has marked the modem as down; earlier, the rest of the
  // job could slip through before the removal is noticed.
  ASSERT_TRUE(sim.delay(0, 0));
  size_t before = sim.sent(0).size();
  ASSERT_TRUE(sim.insert_sim(0));
  EXPECT_EQ(line(), "Msg_Modem:0:1:0") << driver->stderr_text();
  std::vector<std::string> to = sent_to();
  // Exactly one each: no number is lost with the SIM and none is repeated after it returns.
  for (const char* number : {"1001", "1002", "1003", "1004"})
    EXPECT_EQ(std::count(to.begin(), to.end(), number), 1) << number << " of " << to.size();
  // Guards the test itself: had all four gone out before the SIM came back, nothing would have
  // been resumed.
  EXPECT_LT(before, 4u) << "the SIM left while numbers were still to go";
}

TEST_F(ModemdScenario, KilledDriverResumesAfterTheLastCompletedNumber) {
  start_driver();
  ASSERT_TRUE(sim.clear(0));
  ASSERT_TRUE(sim.delay(0, 1000));
  send_job("/tmp/jobE-1-2", 0, "abc", {"2001", "2002", "2003", "2004", "2005"});
  ASSERT_TRUE(s.wait_until([&] { return sim.sent(0).size() >= 2; }));
  // SIGKILL cannot be caught, so the driver gets no chance to tidy up, and what it resumes from
  // must already be on disk.
  driver->signal(SIGKILL);
  driver->wait_exit();
  EXPECT_EQ(s.read_file("/var/run/unfinished_jobs").value_or(""), "/tmp/jobE-1-2\n");
  ASSERT_TRUE(sim.delay(0, 0));
  start_driver(false);
  EXPECT_EQ(line(), "free:0");
  // No new datagram was sent: the restarted driver finds the job through unfinished_jobs.
  EXPECT_EQ(line(), "Msg_Modem:0:1:0") << driver->stderr_text();
  std::vector<std::string> to = sent_to();
  EXPECT_EQ(std::count(to.begin(), to.end(), "2001"), 1);
  // The simulator may have counted 2002 before the driver recorded it as done, in which case it is
  // sent again. 2001 was finished before 2002 began, so it may appear only once.
  EXPECT_LE(std::count(to.begin(), to.end(), "2002"), 2) << "unconfirmed when killed";
  for (const char* number : {"2003", "2004", "2005"})
    EXPECT_EQ(std::count(to.begin(), to.end(), number), 1) << number;
  EXPECT_TRUE(s.wait_until([&] { return s.read_file("/var/run/unfinished_jobs") == ""; }));
}

TEST_F(ModemdScenario, CommandsAndControls) {
  start_driver();
  ASSERT_TRUE(sim.clear(0));
  // A job name that is no file is reported as missing.
  ASSERT_TRUE(s.udp_send(*smsgw::link::command_port(0), "cmd something"));
  EXPECT_EQ(line(), "Msg_Modem:0:0:0");
  // The re-registration file resets the modem with AT+CFUN=1 and goes away.
  ASSERT_TRUE(s.write_file("/var/run/reregister_now.0", ""));
  EXPECT_TRUE(s.wait_for_no_file("/var/run/reregister_now.0"));
  EXPECT_TRUE(s.wait_until([&] {
    return sim.host_bytes(0).find("AT+CFUN=1\r\n") != std::string::npos;
  }));
  // SIGUSR2 with nothing under way reports the modem free; the second one
  // resumes.
  driver->signal(SIGUSR2);
  // 4294967295 is -1 as an unsigned 32-bit number and stands where a job's number would be. The
  // same line comes when a job is set aside.
  EXPECT_EQ(line(), "Msg_Modem:0:1:4294967295");
  // Resuming writes no line of its own, so the next one read belongs to the message request. Its
  // number, 77, is the first field of the request.
  driver->signal(SIGUSR2);
  // A direct message request is sent and answered on the LD FIFO.
  ASSERT_TRUE(s.udp_send(*smsgw::link::command_port(0), "message 77^|^5557777^|^0^|^5^|^hello"));
  EXPECT_EQ(line(), "Msg_Modem:0:1:77");
  EXPECT_EQ(sent_to(), std::vector<std::string>{"5557777"});
}

TEST_F(ModemdScenario, SilentModemKeepsTheDriverInResetUntilStopped) {
  // Set before the driver starts, so not even its first command is answered.
  ASSERT_TRUE(sim.silent(0, true));
  start_driver(false);
  EXPECT_TRUE(s.wait_until([&] {
    std::string live = log_file("modem0_live.log");
    // A round sends AT+CFUN=0 before ATE0, so an AT+CFUN=0 found after the first ATE0 belongs to a
    // second round.
    size_t first = live.find("livelog: [SEND] : ATE0");
    return first != std::string::npos &&
           live.find("livelog: [SEND] : AT+CFUN=0", first) != std::string::npos;
  })) << "the reset is repeated";
  EXPECT_TRUE(driver->is_running());
  EXPECT_EQ(driver->stop(), 0) << "SIGTERM still ends it";
  EXPECT_EQ(peers.states->data()[0], '0');
}

TEST_F(ModemdScenario, ModemThatGoesAwayIsOpenedAgainWhenItReturns) {
  start_driver();
  // With AT+CSQ logged the driver has the device open, so stopping the simulator takes away a
  // terminal in use.
  ASSERT_TRUE(wait_log("modem0_live.log", "livelog: [SEND] : AT+CSQ"));
  peers.simulator->stop();
  peers.simulator = &s.start("modemsim", {kDevice});
  ASSERT_TRUE(sim.wait_ready());
  // Nothing waits for the driver to reopen the device first, so the job may arrive while it is
  // still doing so and must not be lost.
  send_job("/tmp/jobR-1-2", 0, "back", {"6001", "6002"});
  EXPECT_EQ(line(), "Msg_Modem:0:1:0") << driver->stderr_text();
  EXPECT_EQ(sent_to(), (std::vector<std::string>{"6001", "6002"}));
}

TEST_F(ModemdScenario, PauseToggleSetsAJobAsideAndResumesIt) {
  start_driver();
  ASSERT_TRUE(sim.clear(0));
  ASSERT_TRUE(sim.delay(0, 1000));
  send_job("/tmp/jobP-1-2", 0, "abc", {"3001", "3002", "3003", "3004"});
  ASSERT_TRUE(s.wait_until([&] { return sim.sent(0).size() >= 1; }));
  driver->signal(SIGUSR2);
  // This line comes while numbers are still to go, so it marks the pause and not the end of the
  // job; the line with the job's own number follows after the second signal.
  EXPECT_EQ(line(), "Msg_Modem:0:1:4294967295");
  ASSERT_TRUE(sim.delay(0, 0));
  driver->signal(SIGUSR2);
  EXPECT_EQ(line(), "Msg_Modem:0:1:0");
  std::vector<std::string> to = sent_to();
  for (const char* number : {"3001", "3002", "3003", "3004"})
    EXPECT_EQ(std::count(to.begin(), to.end(), number), 1) << number;
}

// The driver of a modem other than the first: its own port, log files and
// the modem byte in its datagrams.
TEST(ModemdScenarioModem3, SpeaksAsModemThree) {
  // The fixture is tied to the first modem's device, so this test builds its own surroundings.
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  smsgw::test::DriverPeers peers;
  Client sim;
  ASSERT_TRUE(smsgw::test::start_driver_peers(s, peers, {"/dev/ttyMU1d"}, sim));
  Process& driver = s.start("modemd", {"/dev/ttyMU1d"});
  ASSERT_EQ(s.read_line(peers.ld.get()).value_or(""), "free:3") << driver.stderr_text();
  EXPECT_TRUE(s.wait_until([&] { return peers.states->data()[3] == '1'; }));

  smsgw::link::JobFile job{1, 0, "to three", {"5553333"}};
  ASSERT_TRUE(s.write_file("/tmp/jobM-4-2", *smsgw::link::encode_job_file(job)));
  // The port is written out instead of taken from command_port(3), so a change in that function's
  // numbering fails here.
  ASSERT_TRUE(s.udp_send(40406, "/tmp/jobM-4-2"));
  EXPECT_EQ(s.read_line(peers.ld.get()).value_or(""), "Msg_Modem:3:1:0");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/modem3_sent.log",
                                      "sentlog: [SENT TO] : 5553333 : [MSG] : to three"));

  smsgw::modemsim::Arrival at;
  at.timestamp = "07/10/25,14:30:12+08";
  ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct,
                          smsgw::modemsim::Encoding::seven_bit, "S", "Hi", at));
  // The modem byte 0x03 follows "SMSG" directly; the texts compared for slot 0 show nothing in
  // that place.
  EXPECT_EQ(Scenario::receive_text(peers.core.get()).value_or(""),
            "SMSG\x03^|^S^|^07/10/25^|^14:30:12^|^Hi^|^0^|^");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/modem3_recv.log", "recvlog: [RECV FROM] : S : [MSG] : Hi"));
  auto pid_file = smsgw::link::read_pid_file();
  ASSERT_TRUE(pid_file);
  // Slot 3's device name is expected at byte 60 and is 12 characters long. A file shorter than 60
  // bytes makes substr throw, which fails the test too.
  EXPECT_EQ(pid_file->substr(60, 12), std::string("/dev/ttyMU1d"));
}

}  // namespace
