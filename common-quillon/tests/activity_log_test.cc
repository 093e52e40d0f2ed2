// The activity-log line formats and the datagrams the sink sends.
#include <gtest/gtest.h>

#include <syslog.h>

#include "activity_log.h"
#include "syslog_sink.h"

namespace {

TEST(ActivityLog, Identities) {
  EXPECT_EQ(smsgw::modem_log_identity(0), "modem");
  EXPECT_EQ(smsgw::modem_log_identity(3), "modemd3-modem");
  EXPECT_EQ(smsgw::modem_log_identity(7), "modemd7-modem");
}

TEST(ActivityLog, LineFormats) {
  EXPECT_EQ(smsgw::format_activity_line("+4912345", "SENT TO", "sentlog", "Hi there"),
            "sentlog: [SENT TO] : +4912345 : [MSG] : Hi there");
  EXPECT_EQ(smsgw::format_live_line("AT+CSQ\r", "SEND"), "livelog: [SEND] : AT+CSQ\r");
}

TEST(ActivityLog, SyslogDatagramLooksLikeSyslog3) {
  // 2026-12-20 10:05:09 local time; only the shape matters.
  std::string line = smsgw::format_syslog_datagram(LOG_LOCAL0, LOG_INFO, "modemd3-modem",
                                                   "sentlog: x", 0);
  EXPECT_EQ(line.rfind("<134>", 0), 0u);  // LOCAL0 (16 << 3) | INFO (6)
  EXPECT_EQ(line.substr(5 + 16), "modemd3-modem: sentlog: x");
  EXPECT_EQ(smsgw::format_syslog_datagram(LOG_USER, LOG_DEBUG, "recvapi", "d", 0).substr(0, 4),
            "<15>");
}

}  // namespace
