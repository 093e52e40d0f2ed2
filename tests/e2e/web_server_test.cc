// The web interface through the real web server: lighttpd run by boa, the
// page gate, formcgi, and behind them msgcore and the modem simulator (or
// recording servers in their place).
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <regex>

#include "common-quillon/process_runner.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/harness.h"
#include "tests/support/one_modem_unit.h"
#include "tests/support/web_client.h"
#include "web/cgi_common_api.h"

namespace {

using smsgw::test::http_get;
using smsgw::test::http_post;
using smsgw::test::Millis;
using smsgw::test::Scenario;

constexpr int kPort = 80;

// Pages of the web root for these tests (the real ones belong to the page
// side); a page without tags reads the same through the page generator.
void write_pages(Scenario& s) {
  ASSERT_TRUE(s.write_file("/var/xscale/index.html",
                           "<html><head><script>\nurl=\"login.html\"\n"
                           "window.location.replace(url);\n</script></head></html>\n"));
  ASSERT_TRUE(s.write_file("/var/xscale/login.html", "<html>login form</html>\n"));
  ASSERT_TRUE(s.write_file("/var/xscale/home.html", "<html>home page</html>\n"));
  ASSERT_TRUE(s.write_file("/var/xscale/smsSend.html", "<html>send page</html>\n"));
}

// The session id of a login's redirect document ("/home.html?<id>?0").
int landed_id(const std::string& body, const std::string& page = "home.html") {
  std::smatch m;
  std::regex re("window.location = '/" + page + "\\?([0-9]+)\\?0'");
  return std::regex_search(body, m, re) ? std::stoi(m[1]) : 0;
}

class WebServer : public ::testing::Test {
 protected:
  Scenario s;
  void SetUp() override {
    write_pages(s);
    smsgw::test::start_web_server(s, kPort);
  }
  // Logs in as the factory administrator; the new session id, announced.
  int login() {
    auto r = http_post(kPort, "/cgi-bin/formcgi", "userid=0&fileName=index.html&userName=admin&password=admin");
    EXPECT_TRUE(r);
    if (!r) return 0;
    EXPECT_EQ(r->status, 200);
    int id = landed_id(r->body);
    EXPECT_NE(id, 0) << r->body;
    EXPECT_TRUE(s.wait_for_file("/var/run/web_sessions/" + std::to_string(id)));
    return id;
  }
};

TEST_F(WebServer, FactoryAdministratorLandsOnHomeWithAValidSession) {
  int id = login();
  ASSERT_NE(id, 0);
  EXPECT_EQ(web::get_username_for_userid(id), "admin");
  auto home = http_get(kPort, "/home.html?" + std::to_string(id) + "?0");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->status, 200);
  EXPECT_EQ(home->body, "<html>home page</html>\n");
  EXPECT_EQ(home->header("content-type"), "text/html; charset=ISO-8859-1");
  EXPECT_EQ(s.read_file("/var/run/tmp_ses_file"), "RADDR=127.0.0.1\nusername=admin\n");
  // The entry page now forwards to the landing page.
  auto entry = http_get(kPort, "/");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->body.find("url=\"home.html?" + std::to_string(id) + "\""), std::string::npos);
}

TEST_F(WebServer, ForgedUnannouncedAndExpiredIdsGoToTheLoginPage) {
  int id = login();
  ASSERT_NE(id, 0);
  for (std::string target : {std::string("/home.html"), std::string("/home.html?"),
                             std::string("/home.html?12345"), std::string("/home.html?abc"),
                             "/home.html?" + std::to_string(id + 1)}) {
    auto r = http_get(kPort, target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 302) << target;
    EXPECT_EQ(r->header("location"), "/login.html") << target;
  }
  // A session in the table that no login notice announced.
  ASSERT_TRUE(s.write_file(web::kSessionFile, *s.read_file(web::kSessionFile) +
                                                  web::build_sess_record({"127.0.0.1", "sam", 5555, 0})));
  EXPECT_EQ(http_get(kPort, "/home.html?5555")->status, 302);

  // One second of time-out is 10 ms at this scale.
  ASSERT_TRUE(s.write_file("/var/config/httptimeout", "1"));
  ::usleep(100 * 1000);
  auto r = http_get(kPort, "/home.html?" + std::to_string(id));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(web::check_userid(id), -1);  // the expired session is ended
  EXPECT_EQ(http_get(kPort, "/login.html")->body, "<html>login form</html>\n");
}

TEST_F(WebServer, HostileRequestsAreRefused) {
  EXPECT_EQ(http_get(kPort, "/cgi-bin/pagegate")->status, 403);
  EXPECT_EQ(http_get(kPort, "/nothere.html?1")->status, 404);
  auto r = http_get(kPort, "/home.html?1&%0Aset");
  ASSERT_TRUE(r);
  EXPECT_NE(r->status, 200);
  // A login whose fileName leaves the web root changes nothing.
  r = http_post(kPort, "/cgi-bin/formcgi",
                "userid=0&fileName=%2F%2Fevil.example%2Findex.html&userName=admin&password=admin");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("The form was refused"), std::string::npos);
  EXPECT_FALSE(s.exists(web::kSessionFile));
  // A body shorter than its declared length: the server gives up on it,
  // and nothing is done.
  auto cut = smsgw::test::http_request(
      kPort,
      "POST /cgi-bin/formcgi HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 500\r\n\r\nuserid=0&fileName=index.html&userName=admin&password=admin",
      Millis(1500));
  (void)cut;
  EXPECT_FALSE(s.exists(web::kSessionFile));
}

TEST_F(WebServer, SurvivesTheSignalOfTheInboxStoreAndMovesToANewPortOnRestart) {
  EXPECT_EQ(smsgw::signal_processes("boa", SIGUSR2), 1);
  ::usleep(100 * 1000);
  EXPECT_EQ(s.pids_of("boa").size(), 1u);
  EXPECT_EQ(http_get(kPort, "/login.html")->status, 200);
  // A changed Port takes effect when the restart script asks (SIGHUP).
  ASSERT_TRUE(s.write_file("/var/config/boa.conf", "Port 8081\n"));
  EXPECT_EQ(s.run("/sbin/boa_restart", {"80", "8081"}), 0);
  ASSERT_TRUE(smsgw::test::wait_for_tcp_port(s, 8081));
  EXPECT_EQ(http_get(8081, "/login.html")->status, 200);
  EXPECT_FALSE(http_get(kPort, "/login.html", Millis(500)));
}

// Command fields through the web server, with recording servers in place
// of msgcore and confsh.
TEST_F(WebServer, CommandRepliesBecomeOneAlert) {
  int id = login();
  ASSERT_NE(id, 0);
  smsgw::UniqueFd confsh = s.udp_listen(web::kConfshPort);
  smsgw::UniqueFd msgcore = s.udp_listen(web::kMsgcorePort);
  auto post = std::async(std::launch::async, [&] {
    return http_post(kPort, "/cgi-bin/formcgi",
                     "userid=" + std::to_string(id) +
                         "&fileName=smsUsers.html%3F2&command1=set+a+1&command2=add-sms+groups+g%5E%7C%5E");
  });
  auto first = Scenario::receive(confsh.get());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, "set a 1" + std::string(1017, '\0'));
  std::string reply = "ERROR:Port in use";
  reply.resize(1024, '\0');
  smsgw::reply_to(confsh.get(), *first, reply);
  ASSERT_TRUE(Scenario::receive(msgcore.get()));  // length header
  auto text = Scenario::receive(msgcore.get());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bytes, "add-sms groups g^|^");
  smsgw::reply_to(msgcore.get(), *text, "ERROR:Group Already exists with the name g");
  auto r = post.get();
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("alert('Port in use\\nGroup Already exists with the name g')"), std::string::npos)
      << r->body;
  EXPECT_NE(r->body.find("'/smsUsers.html?" + std::to_string(id) + "&2?" + std::to_string(id) + "'"),
            std::string::npos);
}

// The send form through the web server to msgcore, the job dispatcher, a
// driver and the simulated modem.
TEST(WebSend, SendFormReachesTheModem) {
  Scenario s{smsgw::test::ScenarioOptions{0.1, false}};
  write_pages(s);
  smsgw::UniqueFd inbox = s.unix_listen("/var/run/INBOXSQL_SMS");
  smsgw::UniqueFd outbox = s.unix_listen("/var/run/SQL_SMS");
  smsgw::modemsim::Client sim;
  ASSERT_TRUE(smsgw::test::boot_one_modem_unit(s, sim));
  smsgw::test::start_web_server(s, kPort);

  auto r = http_post(kPort, "/cgi-bin/formcgi", "userid=0&fileName=index.html&userName=admin&password=admin");
  ASSERT_TRUE(r);
  int id = landed_id(r->body);
  ASSERT_NE(id, 0) << r->body;
  ASSERT_TRUE(sim.clear(0));
  r = http_post(kPort, "/cgi-bin/formcgi",
                "userid=" + std::to_string(id) +
                    "&fileName=smsSend.html&modem=0&PriorityType=2&encType=0&smsText=Hello+from+the+web"
                    "&smsNumbers=5550123%5E%7C%5E&smsNames=&smsGroups=");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("'/smsSend.html?" + std::to_string(id) + "?" + std::to_string(id) + "'"),
            std::string::npos);
  ASSERT_TRUE(s.wait_for_text_in_file("/var/run/dispatch.trace", "< Msg_Modem:0:1:"));
  auto sent = sim.sent(0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to, "5550123");
  EXPECT_EQ(sent[0].text, "Hello from the web");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/modem0_sent.log",
                                      "sentlog: [SENT TO] : 5550123 : [MSG] : Hello from the web"));
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/system.log", "system: [admin] : Logged in"));
}

}  // namespace
