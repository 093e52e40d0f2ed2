// Triggers end to end: messages that arrive on a simulated modem reach the
// real msgcore, which broadcasts, changes its book or sets the clock; the
// lists are set up through msgcore's front-end requests, the broadcast
// leaves through the real job dispatcher and driver. The load balancer's
// side is played by the test.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "common-quillon/link/api_status_file.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/link/load_balancer.h"
#include "msgcore/send_formats.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/harness.h"
#include "tests/support/one_modem_unit.h"

namespace {

using smsgw::modemsim::Client;
using smsgw::test::Scenario;

// At this scale a second of the modems' dialogue takes 100 ms.
constexpr double kScale = 0.1;
constexpr const char* kStranger = "+4917012345";

// The header with the text's length goes ahead of the text as a string of its own. No answer turns
// into "<no reply>", so a comparison with the expected reply fails with readable output.
std::string request(Scenario& s, const std::string& text) {
  return s
      .udp_request(smsgw::link::kFrontendPort,
                   std::vector<std::string>{smsgw::link::build_length_header(text.size()), text})
      .value_or("<no reply>");
}

// The scenario is declared first and so destroyed last: the simulator client and the inbox socket
// go before the unit they talk to.
class TriggerScenario : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  Client sim;
  smsgw::UniqueFd inbox;

  void SetUp() override {
    // The inbox socket listens before the unit boots, so msgcore finds it there from its first
    // message on.
    inbox = s.unix_listen("/var/run/INBOXSQL_SMS");
    ASSERT_TRUE(inbox);
    ASSERT_TRUE(smsgw::test::boot_one_modem_unit(s, sim));
    // The delete test counts on exactly these three entries. Cleo stays out of the group below and
    // serves as the permitted sender of the closed broadcast.
    for (const char* entry : {"Anna^|^+491111^|^^|^", "Bob^|^+492222^|^^|^",
                              "Cleo^|^+493333^|^^|^"})
      ASSERT_EQ(request(s, std::string("add-sms phone_book ") + entry), "SUCCESS");
    ASSERT_EQ(request(s, "add-sms groups oncall^|^Anna^|^+491111^|^Bob^|^+492222^|^"), "SUCCESS");
  }

  // A message from sender arrives on modem 0; returns once msgcore has
  // handed it to the inbox (and so has run its trigger too).
  void arrive(const std::string& sender, const std::string& text,
              const std::string& stamp = "26/12/21,04:05:06+04") {
    smsgw::modemsim::Arrival at;
    at.timestamp = stamp;
    ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct,
                            smsgw::modemsim::Encoding::seven_bit, sender, text, at));
    // Up to three messages are read, so others on the inbox socket may come ahead of the expected
    // one. If it never comes, the loop just ends and the caller's own checks have to show it.
    for (int i = 0; i < 3; ++i) {
      auto body = Scenario::receive_text(inbox.get());
      if (body && body->find(text) != std::string::npos) break;
    }
    // The pass that handled it is over once the next request is answered.
    ASSERT_NE(request(s, "get-sms total-entries phone_book^|^"), "<no reply>");
  }

  // Sorting makes the result independent of the sending order, while duplicates stay in, so a
  // number served twice shows up.
  std::vector<std::string> sent_to() {
    std::vector<std::string> to;
    for (const auto& m : sim.sent(0)) to.push_back(m.to);
    std::sort(to.begin(), to.end());
    return to;
  }
};

TEST_F(TriggerScenario, OpenBroadcastSendsTheStoredMessageToItsGroupsAndTheSender) {
  // The keyword is stored as ALARM and the message below says "alarm:fire": the match ignores case
  // and takes the part before the colon. What goes out is the stored text, not the one that
  // arrived.
  ASSERT_EQ(request(s, "add-sms trigger sms enc=0^|^3^|^ALARM^|^Fire in hall 2^|^oncall]|[^|^"
                       "NO^|^[null]]|[^|^"),
            "SUCCESS");
  // Forgets what the modem has sent so far, so that the counts below cover the broadcast alone.
  ASSERT_TRUE(sim.clear(0));
  arrive(kStranger, "alarm:fire");
  // Three are Anna and Bob from the group plus the stranger who sent the trigger.
  ASSERT_TRUE(s.wait_until([&] { return sim.sent(0).size() >= 3; }));
  // The expected list is in string order: "+4911" sorts before "+4917", and that before "+492".
  EXPECT_EQ(sent_to(), (std::vector<std::string>{"+491111", kStranger, "+492222"}));
  for (const auto& m : sim.sent(0)) EXPECT_EQ(m.text, "Fire in hall 2");
  std::string trace = s.read_file("/var/run/dispatch.trace").value_or("");
  // Sent at once or (while the dispatcher's last answer stands) taken
  // from the queue at its next request.
  EXPECT_NE(trace.find("< ISABROADCASTTRIGGER "), std::string::npos) << trace;
}

TEST_F(TriggerScenario, ClosedBroadcastFromAnUnknownNumberSendsNothingAndIsLogged) {
  ASSERT_EQ(request(s, "add-sms trigger sms enc=0^|^2^|^ALARM^|^Fire^|^oncall]|[^|^"
                       "YES^|^Cleo]|[+493333]|[^|^"),
            "SUCCESS");
  ASSERT_TRUE(sim.clear(0));
  arrive(kStranger, "alarm:fire");
  // The refusal has to be logged before the checks below mean anything: an empty sent list would
  // also be seen while the trigger was still unhandled.
  EXPECT_TRUE(s.wait_for_text_in_file(
      "/var/log/modem0_fail.log",
      "faillog: [FAILED TO] : TRIGGER : [MSG] : Received Trigger from Unauthentic Number " +
          std::string(kStranger)));
  EXPECT_TRUE(sim.sent(0).empty());
  std::string trace = s.read_file("/var/run/dispatch.trace").value_or("");
  EXPECT_EQ(trace.find("ISABROADCASTTRIGGER"), std::string::npos);
}

TEST_F(TriggerScenario, DeleteEntryWithoutParametersDeletesTheSendersOwnEntry) {
  ASSERT_EQ(request(s, std::string("add-sms phone_book Own^|^") + kStranger + "^|^^|^"), "SUCCESS");
  // The sender is put on the list of authenticated senders under the same name and number as in
  // the phone book, and the deletion is expected to clear both.
  ASSERT_EQ(request(s, std::string("add-sms trigger auth-list Own^|^") + kStranger + "^|^"),
            "SUCCESS");
  // Three entries from the set-up and the one just added.
  ASSERT_EQ(request(s, "get-sms total-entries phone_book^|^"), "4");
  arrive(kStranger, "DELENTRY");
  EXPECT_EQ(request(s, "get-sms total-entries phone_book^|^"), "3");
  // The count alone would not tell which entry went; the failed lookup shows it was the sender's.
  EXPECT_EQ(request(s, std::string("get-sms phone_number ") + kStranger + "^|^"), "ERROR");
  // The entry left the authenticated senders with it.
  EXPECT_EQ(s.read_file("/var/config/authenticate_list_tmp").value_or("?"), "");
}

TEST_F(TriggerScenario, ClockIsSetOnceAndASecondMessageChangesNothing) {
  arrive("+4900", "TIMESETTINGS_LOOP_BACK_MSG 1", "26/12/21,04:05:06+04");
  arrive("+4900", "TIMESETTINGS_LOOP_BACK_MSG 2", "27/01/01,00:00:00+04");
  std::string calls = s.read_file("/var/run/standin-calls.log").value_or("");
  // The argument of date is MMDDhhmmCCYY.ss, so 26/12/21,04:05:06 becomes 12 21 04 05 2026 .06.
  // The hour is taken as stamped, without applying the +04 zone.
  EXPECT_NE(calls.find("date 122104052026.06\n"), std::string::npos) << calls;
  // The second stamp, 27/01/01, would have given a call starting with "date 0101".
  EXPECT_EQ(calls.find("date 0101"), std::string::npos) << calls;
}

// msgcore without drivers; the test holds the LD FIFO (no dispatcher
// answers, so a second send waits in the queue), the outbox socket and the
// load balancer's port.
class QuietMsgcore : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  smsgw::UniqueFd ld, outbox, balancer;

  void SetUp() override {
    ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                               "status=disable\n"));
    ASSERT_TRUE(s.make_fifo("/var/run/LD_FIFO"));
    // The reading end is opened before msgcore starts, since opening a FIFO for writing blocks or
    // fails while it has no reader.
    ld = s.open_fifo_reader("/var/run/LD_FIFO");
    outbox = s.unix_listen("/var/run/SQL_SMS");
    balancer = s.udp_listen(smsgw::link::kLoadBalancerPort);
    ASSERT_TRUE(ld && outbox && balancer);
    // The file is a four-byte header of zeros followed by the records for ids 1 to 3. It must be
    // in place before msgcore starts.
    std::string records(4, '\0');
    for (uint32_t id = 1; id <= 3; ++id) {
      smsgw::link::ApiStatusRecord r;
      r.id = id;
      records += *smsgw::link::build_api_status_record(r);
    }
    ASSERT_TRUE(s.write_file("/var/config/api_stat.st", records));
    s.start("msgcore");
    ASSERT_TRUE(s.wait_for_udp_port(smsgw::link::kFrontendPort));
  }
  // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value.
  std::string send(const std::string& path, bool api) {
    EXPECT_TRUE(s.write_file(path, msgcore::build_submitted_job({"api-user", 0, "Hi", "111^|^", "", ""})));
    return request(s, std::string("send-sms ") + (api ? "api " : "") + path);
  }
};

// The load balancer's part played by the test: "LB_OK" takes the waiting job.
class LoadBalancerScenario : public QuietMsgcore {};
class RestartScenario : public QuietMsgcore {};

TEST_F(LoadBalancerScenario, OutcomeZeroCompletesTheParkedOutboxRecordWithTheSlave) {
  send("/tmp/fileFirst-0-0-2", false);  // announced: the hand-off flag is up
  ASSERT_TRUE(s.read_line(ld.get()));
  // Drains what the first job sent to the outbox until it is quiet for 500 ms, so that the checks
  // below see only the second job.
  while (Scenario::receive_text(outbox.get(), std::chrono::milliseconds(500))) {
  }
  ASSERT_EQ(send("/tmp/fileSecond-2-0-2", true), "OK");  // queued

  ASSERT_TRUE(s.udp_send(smsgw::link::kMsgcoreLoadBalancerPort, "LB_OK"));
  auto job = Scenario::receive_text(balancer.get());
  ASSERT_TRUE(job);
  auto reply = smsgw::link::parse_lb_job_reply(*job);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(reply->api);
  EXPECT_EQ(reply->message_id, 2u);
  // The outbox hears nothing yet: the record is held until the outcome is known.
  EXPECT_FALSE(Scenario::receive_text(outbox.get(), std::chrono::milliseconds(300)));

  // The fields are message id 2, outcome 0, then the slave's address, its number 3 and its own
  // message id 4711; the checks below find them again in the status record.
  ASSERT_TRUE(s.udp_send(smsgw::link::kMsgcoreLoadBalancerPort,
                         "LB_OK reply 2 0 192.168.7.9:3:4711"));
  auto add = Scenario::receive_text(outbox.get());
  ASSERT_TRUE(add);
  ASSERT_TRUE(add->starts_with("add "));
  // The path lies between "add " and the NUL: with the NUL at index 14, it is the 10 characters
  // from index 4.
  std::string record_path = add->substr(4, add->find('\0') - 4);
  auto record = msgcore::parse_outbox_record(s.read_file(record_path).value_or(""));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->handoff, 3);
  EXPECT_EQ(record->api_id, 2u);
  EXPECT_EQ(record->recipients, ",111");

  std::string file = s.read_file("/var/config/api_stat.st").value_or("");
  // The size is still 220 bytes, so the record was updated in place and none was appended.
  ASSERT_EQ(file.size(), 4u + 3 * 72);
  // Ids start at 1, so record 2 follows the header and one record, at offset 76.
  auto status = smsgw::link::parse_api_status_record(std::string_view(file).substr(4 + 72, 72));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 6);
  EXPECT_EQ(status->slave_address, (smsgw::link::Ipv4Bytes{192, 168, 7, 9}));
  EXPECT_EQ(status->slave_number, 3);
  EXPECT_EQ(status->slave_message_id, 4711u);
}

TEST_F(RestartScenario, SavedListsAndCountersSurviveARestart) {
  ASSERT_EQ(request(s, "add-sms trigger sms enc=0^|^2^|^ALARM^|^Fire^|^[null]]|[^|^NO^|^[null]]|[^|^"),
            "SUCCESS");
  ASSERT_EQ(request(s, "add-sms trigger auth-list Boss^|^+491000^|^"), "SUCCESS");
  const std::string sms = "SMSG^|^+4917012345^|^26/12/21^|^04:05:06^|^alarm^|^0^|^";
  // Gives the first counter of the file, or -1 while the file is missing or not 8 bytes long, so
  // that a wait simply goes on.
  auto triggers_received = [&] {
    std::string stat = s.read_file("/var/run/trig_stat").value_or("");
    return stat.size() == 8 ? smsgw::link::read_int<int32_t>(stat, 0) : -1;
  };
  ASSERT_TRUE(s.unix_send("/var/run/UNIXSOCKET", sms));
  ASSERT_TRUE(s.wait_until([&] { return triggers_received() == 1; }));
  ASSERT_EQ(request(s, "save-address-book ^|^"), "SUCCESS");
  std::string lists = s.read_file("/var/config/trigger_broadcast_tmp").value_or("");
  std::string senders = s.read_file("/var/config/authenticate_list_tmp").value_or("");

  auto running = s.pids_of("msgcore");
  ASSERT_EQ(running.size(), 1u);
  ASSERT_EQ(::kill(running[0], SIGTERM), 0);
  // The old process must be gone before the new one starts; otherwise the wait for the port could
  // be satisfied by the old one.
  ASSERT_TRUE(s.wait_until([&] { return s.pids_of("msgcore").empty(); }));
  s.start("msgcore");
  ASSERT_TRUE(s.wait_for_udp_port(smsgw::link::kFrontendPort));
  EXPECT_EQ(request(s, "get-sms total-entries trigger^|^sms^|^"), "1");
  EXPECT_EQ(s.read_file("/var/config/trigger_broadcast_tmp").value_or(""), lists);
  EXPECT_EQ(s.read_file("/var/config/authenticate_list_tmp").value_or(""), senders);
  EXPECT_EQ(triggers_received(), 1);
  ASSERT_TRUE(s.unix_send("/var/run/UNIXSOCKET", sms));
  // Reaching 2 shows that msgcore counts on from the saved value; a counter restarted at zero
  // would come to 1.
  EXPECT_TRUE(s.wait_until([&] { return triggers_received() == 2; }));
}

}  // namespace
