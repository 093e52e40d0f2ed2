// The programs' log lines, sent through the system-log sink, reach the log
// files of the web pages through a real rsyslogd with the shipped rules.
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "common-quillon/activity_log.h"
#include "tests/support/harness.h"
#include "common-quillon/syslog_sink.h"

namespace {

using smsgw::test::Scenario;

struct LogCase {
  const char* identity;
  int facility;
  const char* tag;   // "livelog" goes through live_log(), others through activity_log()
  const char* file;  // where the line must land
};

// Every identity and tag the programs write, and the file each pair is
// filed in.
const std::vector<LogCase> kCases = {
    {"modem", LOG_LOCAL0, "sentlog", "/var/log/modem0_sent.log"},
    {"modem", LOG_LOCAL0, "recvlog", "/var/log/modem0_recv.log"},
    {"modem", LOG_LOCAL0, "faillog", "/var/log/modem0_fail.log"},
    {"modem", LOG_LOCAL0, "livelog", "/var/log/modem0_live.log"},
    {"modemd1-modem", LOG_LOCAL0, "sentlog", "/var/log/modem1_sent.log"},
    {"modemd3-modem", LOG_LOCAL0, "sentlog", "/var/log/modem3_sent.log"},
    {"modemd3-modem", LOG_LOCAL0, "recvlog", "/var/log/modem3_recv.log"},
    {"modemd3-modem", LOG_LOCAL0, "faillog", "/var/log/modem3_fail.log"},
    {"modemd3-modem", LOG_LOCAL0, "livelog", "/var/log/modem3_live.log"},
    {"modemd7-modem", LOG_LOCAL0, "recvlog", "/var/log/modem7_recv.log"},
    {"recvapi", LOG_USER, "faillog", "/var/log/recv_api_fail.log"},
    {"recvapi", LOG_USER, "livelog", "/var/log/recv_api_live.log"},
    {"lb", LOG_LOCAL0, "lblog", "/var/log/spreadd_live.log"},
    {"boa", LOG_LOCAL0, "system", "/var/log/system.log"},
};

// A text that names its case, so a line filed in the wrong file shows
// where it came from.
std::string case_text(const LogCase& c) { return std::string("from ") + c.identity + " " + c.tag; }

void write_case(const LogCase& c) {
  smsgw::log_open(c.identity, c.facility);
  std::string text = case_text(c);
  if (std::string(c.tag) == "livelog") {
    live_log(text.c_str(), "SEND");
  } else if (std::string(c.tag) == "sentlog" || std::string(c.tag) == "recvlog" ||
             std::string(c.tag) == "faillog") {
    activity_log("5551234", "SENT TO", c.tag, text.data());
  } else {
    smsgw::log_write(LOG_INFO, std::string(c.tag) + ": " + text);
  }
  smsgw::log_close();
}

size_t count_lines(const std::string& text) {
  size_t n = 0;
  for (char ch : text) n += ch == '\n';
  return n;
}

TEST(LoggingScenario, EachIdentityAndTagLandsInItsOwnFile) {
  Scenario s;
  s.start_syslog();
  for (const LogCase& c : kCases) write_case(c);

  for (const LogCase& c : kCases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(s.wait_for_text_in_file(c.file, case_text(c)));
    std::string contents = s.read_file(c.file).value_or("");
    // The one line of its case and nothing of any other case.
    EXPECT_EQ(count_lines(contents), 1u) << contents;
    EXPECT_NE(contents.find(std::string(c.tag) + ": "), std::string::npos) << contents;
  }
}

TEST(LoggingScenario, LineCarriesTimeAndTheTextAsWritten) {
  Scenario s;
  s.start_syslog();
  smsgw::log_open("modemd3-modem", LOG_LOCAL0);
  char text[] = "Hello there";
  activity_log("+4915112345", "SENT TO", "sentlog", text);
  smsgw::log_close();

  const char* file = "/var/log/modem3_sent.log";
  ASSERT_TRUE(s.wait_for_text_in_file(file, "\n"));
  std::string line = s.read_file(file).value_or("");
  // "Mmm dd hh:mm:ss " then the text.
  ASSERT_GT(line.size(), 16u);
  EXPECT_EQ(line[15], ' ') << line;
  EXPECT_EQ(line.substr(16), "sentlog: [SENT TO] : +4915112345 : [MSG] : Hello there\n");
}

TEST(LoggingScenario, LiveDialogueKeepsLineEndsAndLongAnswersWhole) {
  Scenario s;
  s.start_syslog();
  // A listing of a full message store is a long answer with many line ends.
  std::string answer;
  for (int i = 1; i <= 30; ++i)
    answer += "\r\n+CMGL: " + std::to_string(i) + ",\"REC READ\",\"+4915112345\"\r\n" +
              std::string(300, 'a' + i % 26);
  answer += "\r\nOK\r\n";
  smsgw::log_open("modem", LOG_LOCAL0);
  live_log(answer.c_str(), "RECV");
  smsgw::log_close();

  const char* file = "/var/log/modem0_live.log";
  ASSERT_TRUE(s.wait_for_text_in_file(file, "OK\r\n"));
  std::string contents = s.read_file(file).value_or("");
  EXPECT_NE(contents.find("livelog: [RECV] : " + answer), std::string::npos) << contents.size();
}

TEST(LoggingScenario, UnfiledLinesStayOutOfTheUserLogs) {
  Scenario s;
  s.start_syslog();
  // Lines that are not activity lines: a debug line of a modem, an unknown
  // tag, a modem identity beyond the eighth modem, a forwarder tag of
  // another identity.
  struct Stray {
    const char* identity;
    const char* text;
  } strays[] = {{"modemd3-modem", "debug: modemd:main: started"},
                {"modemd3-modem", "sentlogx: not a tag"},
                {"modemd8-modem", "sentlog: no such modem"},
                {"lb", "faillog: not the balancer's"},
                {"modem", "lblog: not the modem's"}};
  for (const Stray& stray : strays) {
    smsgw::log_open(stray.identity, LOG_LOCAL0);
    smsgw::log_write(LOG_INFO, stray.text);
    smsgw::log_close();
  }
  smsgw::log_open("modemd3-modem", LOG_LOCAL0);
  smsgw::log_write(LOG_INFO, "debug: last line");
  smsgw::log_close();

  ASSERT_TRUE(s.wait_for_text_in_file("/var/log/messages", "debug: last line"));
  std::string general = s.read_file("/var/log/messages").value_or("");
  for (const Stray& stray : strays)
    EXPECT_NE(general.find(stray.text), std::string::npos) << stray.text;
  for (const char* file : {"/var/log/modem3_sent.log", "/var/log/modem0_sent.log",
                           "/var/log/spreadd_live.log", "/var/log/modem0_live.log"})
    EXPECT_FALSE(s.exists(file)) << file;
}

}  // namespace
