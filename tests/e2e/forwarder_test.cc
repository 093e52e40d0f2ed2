// The forwarder as a process: the test stands in for inboxd on
// /var/run/TEMP_UNIXSOCKETHTTP (it answers data requests with forward files
// and notices and reads the confirmations), the customer's server is the
// recording Python peer on the loopback, and the logs go through the real
// rsyslogd into /var/log/recv_api_*.log.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "common-quillon/link/forward_file.h"
#include "common-quillon/link/forwarder_socket.h"
#include "forwarder/push_format.h"
#include "tests/e2e/forwarder_peer.h"
#include "tests/support/harness.h"

namespace {

using namespace std::string_literals;
using forwarder_test::peer_requests;
using forwarder_test::start_peer;
using smsgw::test::Millis;
using smsgw::test::Process;
using smsgw::test::Scenario;
namespace link = smsgw::link;

constexpr int kPort = 8080;
const std::string kFailLog = "/var/log/recv_api_fail.log";
const std::string kLiveLog = "/var/log/recv_api_live.log";

std::string record(const std::string& text, const std::string& sender = "+4917012345") {
  return link::build_forward_record_text(1, "NA", sender, "26/12/21", "10:00:01", text);
}

std::string data_request(long interval) { return link::build_data_request(interval); }
std::string pushed(long first, long count) { return link::build_pushed_records({first, count}); }

class ForwarderScenario : public ::testing::Test {
 protected:
  // A second of the forwarder's waits takes 100 ms: a loaded machine still answers
  // well within a scaled reply wait.
  Scenario s{smsgw::test::ScenarioOptions{0.1, false}};
  smsgw::UniqueFd inbox;

  void SetUp() override {
    inbox = s.unix_listen(link::kForwarderRequestSocketPath);
    ASSERT_TRUE(inbox);
    s.start_syslog();
  }

  void configure(const std::string& general, const std::string& server) {
    ASSERT_TRUE(s.write_file("/var/config/http_server_conf", general));
    ASSERT_TRUE(s.write_file("/var/config/http_server_conf_1", server));
  }

  // Starts the forwarder and takes its first data request.
  Process& start_forwarder(long interval = 0) {
    Process& p = s.start("forwarder");
    EXPECT_EQ(next(), data_request(interval));
    return p;
  }

  std::optional<std::string> next(Millis timeout = smsgw::test::kWait) {
    return Scenario::receive_text(inbox.get(), timeout);
  }

  // Writes the forward file as inboxd does and sends the notice.
  void hand_over(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const auto& t : texts) bytes += link::build_forward_file_record(t);
    ASSERT_TRUE(s.write_file(link::kForwardFilePath, bytes));
    ASSERT_TRUE(s.unix_send_from(inbox.get(), link::kForwarderSocketPath,
                                 link::build_forward_notice(link::kForwardFilePath)));
  }

  void tell(const std::string& datagram) {
    ASSERT_TRUE(s.unix_send_from(inbox.get(), link::kForwarderSocketPath, datagram));
  }
};

const char* kHttpGeneral = "status=enable\ntimeout=0\nprotocol=1\n";
const char* kHttpServer = "hostname=127.0.0.1\nport=8080\ndefault-page=sms.cgi\n";

TEST_F(ForwarderScenario, ThreeRecordsMakeTwoPostsConfirmedOnceTheServerSaidOk) {
  configure(kHttpGeneral, kHttpServer);
  start_peer(s, "http-200", kPort);
  start_forwarder();
  hand_over({record("a<b"), record("first\r\nsecond"), record("three")});
  // Each post is confirmed as soon as the server said OK.
  EXPECT_EQ(next(), pushed(0, 2));
  EXPECT_EQ(next(), pushed(2, 1));
  EXPECT_EQ(next(), data_request(0));  // immediate mode asks again
  EXPECT_FALSE(s.exists(link::kForwardFilePath));

  auto requests = peer_requests(s, kPort);
  ASSERT_EQ(requests.size(), 2u);
  const std::string& first = requests[0];
  size_t head_end = first.find("\r\n\r\n") + 4;
  std::string body = first.substr(head_end);
  // The post on the wire is the request the format builds (its bytes are
  // pinned in push_format_test) for the configured server and page: the
  // same head, a length that counts the final CR LF, nothing added.
  ASSERT_TRUE(body.ends_with("\r\n")) << body;
  EXPECT_EQ(first, forwarder::build_http_request({"127.0.0.1", kPort, "sms.cgi"},
                                                 body.substr(0, body.size() - 2)));
  EXPECT_TRUE(body.starts_with(
      "XMLDATA=%3C%3Fxml%20version%3D%221.0%22%20encoding%3D%22ISO-8859-1%22%3F%3E%0D%0A"
      "%3CResponse%3E%0D%0A"));
  EXPECT_TRUE(body.ends_with("%3C%2FResponse%3E%0D%0A\r\n"));  // the final CR LF is counted
  EXPECT_NE(body.find("%3CMessage%3Ea%26lt%3Bb%3C%2FMessage%3E"), std::string::npos);
  EXPECT_NE(body.find("%3CMessage%3Efirst%3C%2FMessage%3E"), std::string::npos);
  EXPECT_EQ(body.find("second"), std::string::npos);
  EXPECT_NE(requests[1].find("%3CMessage%3Ethree%3C%2FMessage%3E"), std::string::npos);
  EXPECT_EQ(requests[1].find("first"), std::string::npos);

  EXPECT_TRUE(s.wait_for_text_in_file(kLiveLog, "livelog: Tessaline iRelay to HTTP Server:\nPOST /sms.cgi"));
}

// A forwarder killed in a long file pushes again only the post in flight:
// every post the server took is confirmed on its own, before the next.
TEST_F(ForwarderScenario, EveryPostOfALongFileIsConfirmedBeforeTheNextGoes) {
  configure(kHttpGeneral, kHttpServer);
  start_peer(s, "http-200", kPort);
  start_forwarder();
  std::vector<std::string> texts;
  for (int i = 0; i < 70; ++i) texts.push_back(record("m" + std::to_string(i)));
  hand_over(texts);
  for (long first = 0; first < 70; first += 2) ASSERT_EQ(next(), pushed(first, 2));
  EXPECT_EQ(next(), data_request(0));
  EXPECT_EQ(peer_requests(s, kPort).size(), 35u);
}

// Fills the queue of the socket at host_path with datagrams "filler" until
// it takes no more; how many it took.
size_t fill_queue(const std::string& host_path) {
  smsgw::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", host_path.c_str());
  size_t taken = 0;
  while (::sendto(fd.get(), "filler", 6, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr),
                  sizeof addr) == 6)
    ++taken;
  return taken;
}

// An inboxd that stops reading (here: the test, its queue full) no longer
// stalls the forwarder: every record is pushed meanwhile, the confirmation
// inboxd did not take goes before the next data request, and nothing is
// offered twice.
TEST_F(ForwarderScenario, AnInboxdThatStopsReadingHoldsUpNoPushAndLosesNoConfirmation) {
  configure(kHttpGeneral, kHttpServer);
  start_peer(s, "http-200", kPort);
  start_forwarder();
  const size_t filler = fill_queue(s.path(link::kForwarderRequestSocketPath));
  ASSERT_GT(filler, 0u);
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(record("m" + std::to_string(i)));
  hand_over(texts);
  // A send to a full queue gives up after 5 s (not scaled): a few of them.
  const Millis stalled{60000};
  ASSERT_TRUE(s.wait_until([&] { return peer_requests(s, kPort).size() == 20; }, stalled));
  for (size_t i = 0; i < filler; ++i) ASSERT_EQ(next(), "filler");
  EXPECT_EQ(next(stalled), pushed(0, 40));
  EXPECT_EQ(next(), data_request(0));
  EXPECT_FALSE(next(Millis(500)));
  EXPECT_EQ(peer_requests(s, kPort).size(), 20u);
}

TEST_F(ForwarderScenario, ARefusedBatchHoldsUpNoOtherButADeadServerEndsThePass) {
  configure(kHttpGeneral, kHttpServer);
  Process& picky = start_peer(s, "http-picky", kPort);
  start_forwarder();
  hand_over({record("poison"), record("a"), record("b"), record("c")});
  EXPECT_EQ(next(), pushed(2, 2));     // the second batch went through
  EXPECT_EQ(next(), data_request(0));  // the refused one is asked for again
  EXPECT_EQ(peer_requests(s, kPort).size(), 2u);

  // With nobody listening the first failed connect ends the pass: one
  // failure pair, not one per batch.
  picky.stop();
  hand_over({record("a"), record("b"), record("c"), record("d")});
  EXPECT_EQ(next(), data_request(0));
  ASSERT_TRUE(s.wait_for_text_in_file(kFailLog, "Unable to Connect to Server"));
  std::string fails = *s.read_file(kFailLog);
  size_t pairs = 0;
  for (size_t at = fails.find("Unable to Connect"); at != std::string::npos;
       at = fails.find("Unable to Connect", at + 1))
    ++pairs;
  EXPECT_EQ(pairs, 1u);
}

// What a failure writes, by where rsyslogd files it.
struct FailureCase {
  const char* what;
  const char* peer;    // mode of the push server; nullptr: none listens
  const char* server;  // /var/config/http_server_conf_1
  std::vector<std::pair<std::string, std::string>> lines;  // (log, text)
};

TEST(ForwarderFailures, AreLoggedAsTheTableSaysAndLeaveTheRecordsWaiting) {
  const std::string record_line = "faillog: FROM:+4917012345\nDATE:26/12/21\nTIME:10:00:01\nSMS:hi";
  const FailureCase cases[] = {
      {"404", "http-404", kHttpServer, {{"/var/log/messages", "FAILED DUE TO:404 Not Found"}}},
      {"a non-HTTP line", "non-http", kHttpServer,
       {{"/var/log/messages", "FAILED DUE TO:Got a non-HTTP response. The first line was:there"}}},
      {"closes early", "close", kHttpServer,
       {{kFailLog, "faillog: HTTP Server to Tessaline iRelay\nFAILED:No response from server , Timed out."},
        {kLiveLog, "livelog: HTTP Server to Tessaline iRelay\nFAILED:No response from server , Timed out."}}},
      {"never answers", "silent", kHttpServer,
       {{kFailLog, "FAILED:No response from server , Timed out."}}},
      {"nobody listens", nullptr, kHttpServer,
       {{kFailLog, "faillog: FAILED:  Unable to Connect to Server"},
        {kLiveLog, "FAILED:Unable to Connect to Server"}}},
      {"a port that is not a number", "http-200", "hostname=127.0.0.1\nport=eighty\n",
       {{kFailLog, "faillog: FAILED:  Unable to Connect to Server"}}},
      {"no host name", "http-200", "port=8080\n",
       {{kFailLog, "faillog: FAILED: HOSTNAME Not Configured for modem 1"},
        {kLiveLog, "livelog: Tessaline iRelay to Server\nXMLDATA=<?xml"}}},
      {"a name that does not resolve", "http-200", "hostname=no-such-host.invalid\nport=8080\n",
       {{kFailLog, "faillog: FAILED: Unknown HOST,Couldn't able to resolve"}}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s{smsgw::test::ScenarioOptions{0.1, false}};
    auto inbox = s.unix_listen(link::kForwarderRequestSocketPath);
    s.start_syslog();
    ASSERT_TRUE(s.write_file("/var/config/http_server_conf", kHttpGeneral));
    ASSERT_TRUE(s.write_file("/var/config/http_server_conf_1", c.server));
    if (c.peer) start_peer(s, c.peer, kPort);
    s.start("forwarder");
    EXPECT_EQ(Scenario::receive_text(inbox.get()), data_request(0));
    std::string file = link::build_forward_file_record(record("hi"));
    ASSERT_TRUE(s.write_file(link::kForwardFilePath, file));
    ASSERT_TRUE(s.unix_send_from(inbox.get(), link::kForwarderSocketPath,
                                 link::build_forward_notice(link::kForwardFilePath)));
    // No confirmation: after the retry pause the record is asked for again.
    EXPECT_EQ(Scenario::receive_text(inbox.get()), data_request(0));
    EXPECT_FALSE(s.exists(link::kForwardFilePath));
    EXPECT_TRUE(s.wait_for_text_in_file(kFailLog, record_line));
    for (const auto& [log, text] : c.lines) EXPECT_TRUE(s.wait_for_text_in_file(log, text)) << log;
  }
}

TEST_F(ForwarderScenario, TcpCarriesCredentialsThatOnlyTheServerSees) {
  configure("status=enable\ntimeout=0\nprotocol=0\n",
            "hostname=localhost\nport=8080\nauthentication=1\nusername=bob\npassword=Secr3t\n");
  start_peer(s, "tcp-ok", kPort);
  start_forwarder();
  hand_over({record("a<b")});
  EXPECT_EQ(next(), pushed(0, 1));
  auto requests = peer_requests(s, kPort);
  ASSERT_EQ(requests.size(), 1u);
  std::string data = "bob\r\nSecr3t\r\n1:NA\r\n+4917012345\r\n26/12/21\r\n10:00:01\r\na<b\r\n";
  EXPECT_EQ(requests[0], "From: Tessaline iRelay/1.41\r\nAuthentication: ON\r\nData-Length: " +
                             std::to_string(data.size() + 2) + "\r\n\r\n" + data);
  EXPECT_TRUE(s.wait_for_text_in_file(kLiveLog, "livelog: TCP Server to Tessaline iRelay\n OK"));
  EXPECT_TRUE(s.wait_for_text_in_file(kLiveLog, "bob\r\n******\r\n"));
  EXPECT_EQ(s.read_file(kLiveLog)->find("Secr3t"), std::string::npos);
}

TEST_F(ForwarderScenario, ATcpServerThatSaysErrorIsAFailure) {
  configure("status=enable\ntimeout=0\nprotocol=0\n", "hostname=127.0.0.1\nport=8080\n");
  start_peer(s, "tcp-error", kPort);
  start_forwarder();
  hand_over({record("hi")});
  EXPECT_EQ(next(), data_request(0));
  EXPECT_TRUE(s.wait_for_text_in_file(kFailLog, "faillog: FAILED:  TCP Server Responded with ERROR"));
  EXPECT_TRUE(s.wait_for_text_in_file(kLiveLog, "livelog: FAILED:  TCP Server Responded with ERROR"));
  // The record comes back with the next file and is tried again.
  hand_over({record("hi")});
  EXPECT_EQ(next(), data_request(0));
  EXPECT_EQ(peer_requests(s, kPort).size(), 2u);
}

TEST_F(ForwarderScenario, SettingsFollowTheConfigurationManager) {
  configure(kHttpGeneral, "hostname=127.0.0.1\nport=9999\ndefault-page=old.cgi\n");
  start_peer(s, "http-200", kPort);
  start_forwarder();
  tell("set-sms 2 port 8080^|^");  // another server: nothing changes
  tell("set-sms 1 port 8080^|^");
  tell("set-sms 1 default_page ]NULL[^|^");
  hand_over({record("hi")});
  EXPECT_EQ(next(), pushed(0, 1));
  auto requests = peer_requests(s, kPort);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("POST / HTTP/1.1\r\nHOST: 127.0.0.1:8080\r\n"));
}

TEST_F(ForwarderScenario, IntervalModeAsksOnEveryExpiryAndNotAfterAFile) {
  configure(kHttpGeneral, kHttpServer);
  start_peer(s, "http-200", kPort);
  Process& forwarder = start_forwarder();
  tell(link::build_set_sms_timer("1"));
  EXPECT_EQ(next(), data_request(1));  // at once
  EXPECT_EQ(next(), data_request(1));  // and on the expiry
  hand_over({record("hi")});
  EXPECT_EQ(next(), pushed(0, 1));
  EXPECT_EQ(next(), data_request(1));
  // A status message stops the timer; "enable" starts it again.
  tell("set-sms 1 status enable^|^");
  EXPECT_EQ(next(), data_request(1));
  // Back to immediate mode: no more expiries, a request after each file.
  tell(link::build_set_sms_timer("0"));
  EXPECT_EQ(next(), data_request(0));
  hand_over({record("hi")});
  EXPECT_EQ(next(), pushed(0, 1));
  EXPECT_EQ(next(), data_request(0));
  EXPECT_FALSE(next(Millis(300)));
  // Any other status ends an enabled forwarder as SIGTERM does.
  ASSERT_TRUE(s.write_file(link::kForwardFilePath, link::build_forward_file_record(record("x"))));
  tell("set-sms 1 status disable^|^");
  auto status = forwarder.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_FALSE(s.exists(link::kForwardFilePath));
}

TEST_F(ForwarderScenario, SigtermCutsAPushShortAndLogsNoFailure) {
  configure(kHttpGeneral, kHttpServer);
  start_peer(s, "silent", kPort);
  Process& forwarder = start_forwarder();
  hand_over({record("hi")});
  ASSERT_TRUE(s.wait_until([&] { return peer_requests(s, kPort).size() == 1; }));
  forwarder.signal(SIGTERM);
  auto status = forwarder.wait_exit(Millis(5000));
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_FALSE(s.exists(link::kForwardFilePath));
  auto fails = s.read_file(kFailLog);
  EXPECT_TRUE(!fails || fails->find("Timed out") == std::string::npos);
}

TEST_F(ForwarderScenario, ADisabledStatusABadArgumentOrSigtermEndIt) {
  configure("status=disable\n", kHttpServer);
  ASSERT_TRUE(s.write_file(link::kForwardFilePath, "stale"));
  Process* p = nullptr;
  EXPECT_EQ(s.run("forwarder", {}, &p), 1);
  EXPECT_FALSE(s.exists(link::kForwardFilePath));
  EXPECT_EQ(s.run("forwarder", {"extra"}, &p), 2);
  EXPECT_NE(p->stderr_text().find("usage: forwarder"), std::string::npos);
  EXPECT_EQ(s.run("forwarder", {"--help"}), 0);

  // An idle forwarder ends on SIGTERM too, and takes the forward file along.
  configure(kHttpGeneral, kHttpServer);
  Process& idle = start_forwarder();
  ASSERT_TRUE(s.write_file(link::kForwardFilePath, "stale"));
  idle.signal(SIGTERM);
  auto status = idle.wait_exit(Millis(5000));
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_FALSE(s.exists(link::kForwardFilePath));
}

TEST_F(ForwarderScenario, OnlyTheForwardFileIsEverReadOrRemoved) {
  configure(kHttpGeneral, kHttpServer);
  start_peer(s, "http-200", kPort);
  start_forwarder();
  std::string other = link::build_forward_file_record(record("hi"));
  ASSERT_TRUE(s.write_file("/var/tmp/elsewhere", other));
  tell(link::build_forward_notice("/var/tmp/elsewhere"));
  tell(link::build_forward_notice("/var/run/../tmp/elsewhere"));
  // A damaged forward file (absurd length, then garbage) is read as far as
  // it goes: the sound record is pushed, the rest ends the file.
  std::string damaged = link::build_forward_file_record(record("sound")) + "\xff\xff\xff\x7fgarbage"s;
  ASSERT_TRUE(s.write_file(link::kForwardFilePath, damaged));
  tell(link::build_forward_notice(link::kForwardFilePath));
  EXPECT_EQ(next(), pushed(0, 1));
  EXPECT_EQ(next(), data_request(0));
  EXPECT_TRUE(s.exists("/var/tmp/elsewhere"));
  EXPECT_EQ(peer_requests(s, kPort).size(), 1u);
}

}  // namespace
