// The whole road of a message through the real programs: msgcore starts
// the driver, the real job dispatcher hands it the job that msgcore made
// from a web-style send, and what the modem receives reaches msgcore (and
// from there the inbox socket, held here by the test).
#include <gtest/gtest.h>

#include "common-quillon/link/frontend_framing.h"
#include "tests/support/harness.h"
#include "tests/support/one_modem_unit.h"
#include "common-quillon/link/msgcore_socket.h"
#include "platform/modemsim/modemsim_client.h"
#include "msgcore/send_formats.h"

namespace {

using smsgw::modemsim::Client;
using smsgw::test::Millis;
using smsgw::test::Scenario;

// A second of the dialogue takes 100 ms: room enough for the simulator to
// answer within the driver's one-second pauses on a loaded machine.
constexpr double kScale = 0.1;

class ModemdPipeline : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{kScale, false}};
  Client sim;
  smsgw::UniqueFd inbox;

  void SetUp() override {
    inbox = s.unix_listen("/var/run/INBOXSQL_SMS");
    ASSERT_TRUE(inbox);
    ASSERT_TRUE(smsgw::test::boot_one_modem_unit(s, sim));
  }

  std::string send(const std::string& path, const std::string& message,
                   const std::string& numbers) {
    EXPECT_TRUE(s.write_file(path, msgcore::build_submitted_job({"admin", 0, message, numbers, "", ""})));
    std::string request = "send-sms " + path;
    return s
        .udp_request(smsgw::link::kFrontendPort,
                     std::vector<std::string>{smsgw::link::build_length_header(request.size()), request})
        .value_or("<no reply>");
  }
};

TEST_F(ModemdPipeline, WebSendToThreeNumbersOneRefused) {
  ASSERT_TRUE(sim.refuse(0, "222"));
  ASSERT_TRUE(sim.clear(0));
  send("/tmp/fileW-0-0-2", "Hello", "111^|^222^|^333^|^");
  ASSERT_TRUE(s.wait_for_text_in_file("/var/run/dispatch.trace", "< Msg_Modem:0:1:"));
  std::vector<std::string> to;
  for (const auto& m : sim.sent(0)) to.push_back(m.to);
  EXPECT_EQ(to, (std::vector<std::string>{"111", "333"}));
  std::string host = sim.host_bytes(0);
  EXPECT_NE(host.find("AT+CMGS=111\r\nHello\x1A"), std::string::npos);
  EXPECT_NE(host.find("AT+CMGS=222\r\nHello\x1A"), std::string::npos);
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/modem0_sent.log",
                                      "sentlog: [SENT TO] : 333 : [MSG] : Hello"));
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/modem0_fail.log",
                                      "faillog: [FAILED TO] : 222 : [MSG] : Hello"));
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/modem0_live.log", "livelog: [SEND] : AT+CMGS=111"));
}

TEST_F(ModemdPipeline, IncomingMessageReachesMsgcoreAndTheInbox) {
  smsgw::modemsim::Arrival at;
  at.timestamp = "07/10/25,14:30:12+08";
  ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct,
                          smsgw::modemsim::Encoding::seven_bit, "+4917012345", "Hi", at));
  std::optional<std::string> body;
  for (int i = 0; i < 2 && !(body && body->starts_with("SMSG")); ++i)
    body = Scenario::receive_text(inbox.get());
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, std::string("SMSG^|^+4917012345^|^07/10/25^|^14:30:12^|^Hi^|^0^|^") + '\0');
}

}  // namespace
