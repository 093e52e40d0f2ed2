// The web interface as an administrator uses it, in headless Chromium: a
// booted unit (system logger, job dispatcher, both stores, the
// configuration manager, the modem simulator, msgcore and its drivers, the
// web server with its page gate, formcgi and pagegen) and the browser steps
// of web_pages_browser.py against it. Screenshots of the main pages are
// kept under the build tree (screenshots/web_pages).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/modemsim/modemsim_client.h"
#include "tests/support/harness.h"
#include "tests/support/web_client.h"

namespace {

using smsgw::test::Scenario;
using smsgw::test::ScenarioOptions;

// Pauses of the drivers and the dispatcher are short, but long enough for
// the modems' answers on a loaded machine.
constexpr double kScale = 0.1;
constexpr const char* kNumbers = "5550200,5550201";

TEST(WebPages, AdministratorInTheBrowser) {
  Scenario s{ScenarioOptions{kScale, false}};
  ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                             i < 2 ? "status=enable\n" : "status=disable\n"));
  s.start_syslog();
  s.start("jobdispatcher", {"--trace", "/var/run/dispatch.trace"});
  ASSERT_TRUE(s.wait_for_file("/var/run/LD_FIFO"));
  s.start("inboxd");
  s.start("outboxd");
  ASSERT_TRUE(s.wait_for_unix_socket("/var/run/INBOXSQL_SMS"));
  ASSERT_TRUE(s.wait_for_unix_socket("/var/run/SQL_SMS"));
  s.start("confsh");
  ASSERT_TRUE(s.wait_for_udp_port(32000));
  s.start("modemsim", {"/dev/ttyMU1a", "/dev/ttyMU1b"});
  smsgw::modemsim::Client sim;
  ASSERT_TRUE(sim.wait_ready());
  s.start("msgcore");
  ASSERT_TRUE(s.wait_for_text_in_file("/var/run/dispatch.trace", "< free:0"));
  ASSERT_TRUE(s.wait_for_text_in_file("/var/run/dispatch.trace", "< free:1"));
  smsgw::test::start_web_server(s, 80);

  std::string shots = std::string(SMSGW_BUILD_DIR) + "/screenshots/web_pages";
  smsgw::test::Process* browser = nullptr;
  int status = s.run("/usr/bin/python3",
                     {std::string(SMSGW_SOURCE_DIR) + "/tests/e2e/web_pages_browser.py", "--shots", shots,
                      "--modemsim-ctl", s.root() + "/bin/modemsim_ctl", "--numbers", kNumbers},
                     &browser, std::chrono::minutes(4));
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(status, 0) << browser->stdout_text() << browser->stderr_text();
  // What the browser did is on the unit: the setting in its file, the
  // message in the outbox database's count.
  EXPECT_EQ(s.read_file("/var/config/date_format").value_or("").substr(0, 10), "yyyy-mm-dd");
  EXPECT_NE(s.read_file("/var/run/outbox_count").value_or("0\n"), "0\n");
}

}  // namespace

namespace {

// A configuration manager that never answers is waited for once per page,
// not once per get tag; the page still comes out whole.
TEST(WebPages, ASilentServerIsWaitedForOncePerPage) {
  Scenario s;
  smsgw::UniqueFd confsh = s.udp_listen(32000);
  ASSERT_TRUE(confsh);
  ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
  ASSERT_TRUE(s.write_file("/var/xscale/five.html", "a ~get one~ b ~get two~ c\n~get three~ ~get four~ ~get five~ end\n"));
  smsgw::test::Process* page = nullptr;
  ASSERT_EQ(s.run("pagegen", {"/var/xscale/five.html"}, &page), 0);
  EXPECT_EQ(page->stdout_text(), "a  b  c\n   end\n");
  int asked = 0;
  while (Scenario::receive(confsh.get(), smsgw::test::Millis(100))) ++asked;
  EXPECT_EQ(asked, 1);
}

}  // namespace
