// The road of a received message to the customer's server through the real
// programs: the modem simulator delivers it, the driver reads it, msgcore
// hands it to inboxd, and the forwarder that msgcore starts when forwarding
// is switched on pushes it to the recording push server on the loopback.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "common-quillon/link/frontend_framing.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/e2e/forwarder_peer.h"
#include "tests/support/harness.h"

namespace {

using forwarder_test::peer_requests;
using forwarder_test::start_peer;
using smsgw::modemsim::Client;
using smsgw::test::Scenario;

constexpr int kPort = 8080;

// One column of one row, or "" when there is none.
std::string inbox_value(const Scenario& s, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(s.path("/var/Inbox/Inbox.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

size_t requests_holding(Scenario& s, const std::string& text) {
  size_t n = 0;
  for (const auto& r : peer_requests(s, kPort)) n += r.find(text) != std::string::npos;
  return n;
}

class ForwarderPipeline : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{0.1, false}};
  Client sim;

  void SetUp() override {
    ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                               i == 0 ? "status=enable\n" : "status=disable\n"));
    ASSERT_TRUE(s.write_file("/var/config/http_server_conf", "status=disable\ntimeout=0\nprotocol=1\n"));
    ASSERT_TRUE(s.write_file("/var/config/http_server_conf_1", "hostname=127.0.0.1\nport=8080\n"));
    s.start_syslog();
    s.start("modemsim", {"/dev/ttyMU1a"});
    ASSERT_TRUE(sim.wait_ready());
    s.start("jobdispatcher");
    ASSERT_TRUE(s.wait_for_file("/var/run/LD_FIFO"));
    s.start("inboxd");
    ASSERT_TRUE(s.wait_for_unix_socket("/var/run/INBOXSQL_SMS"));
    s.start("msgcore");
    ASSERT_TRUE(s.wait_for_udp_port(smsgw::link::kFrontendPort));
  }

  std::string ask(const std::string& request) {
    return s
        .udp_request(smsgw::link::kFrontendPort,
                     std::vector<std::string>{smsgw::link::build_length_header(request.size()), request})
        .value_or("<no reply>");
  }

  void deliver(const std::string& text) {
    ASSERT_TRUE(sim.deliver(0, smsgw::modemsim::Delivery::direct,
                            smsgw::modemsim::Encoding::seven_bit, "+4917012345", text));
  }
};

TEST_F(ForwarderPipeline, AMessageWaitsForADownServerAndReachesItOnceWhenItIsBack) {
  EXPECT_EQ(ask("set-sms-http set-sms-status enable "), "SUCCESS");
  ASSERT_TRUE(s.wait_until([&] { return !s.pids_of("forwarder").empty(); }));
  deliver("Hello push");
  // Nobody listens yet: the push fails and the message stays waiting.
  ASSERT_TRUE(s.wait_for_text_in_file("/var/log/recv_api_fail.log",
                                      "faillog: FAILED:  Unable to Connect to Server"));
  EXPECT_EQ(inbox_value(s, "SELECT status FROM inbox WHERE sms_txt='Hello push'"), "2");

  start_peer(s, "http-200", kPort);
  ASSERT_TRUE(s.wait_until([&] { return requests_holding(s, "Hello%20push") > 0; }));
  ASSERT_TRUE(s.wait_until(
      [&] { return inbox_value(s, "SELECT status FROM inbox WHERE sms_txt='Hello push'") == "1"; }));
  std::string request = peer_requests(s, kPort).front();
  EXPECT_TRUE(request.starts_with("POST / HTTP/1.1\r\nHOST: 127.0.0.1:8080\r\n"));
  EXPECT_NE(request.find("%3CSenderNumber%3E%2B4917012345%3C%2FSenderNumber%3E"), std::string::npos);
  EXPECT_NE(request.find("%3CModemNumber%3E1%3ANA%3C%2FModemNumber%3E"), std::string::npos);

  // Once confirmed it is never pushed again: the next message goes alone.
  deliver("Second one");
  ASSERT_TRUE(s.wait_until([&] { return requests_holding(s, "Second%20one") > 0; }));
  EXPECT_EQ(requests_holding(s, "Hello%20push"), 1u);
  EXPECT_EQ(requests_holding(s, "Second%20one"), 1u);
}

}  // namespace
