// The activity-log line formats and the datagrams the sink sends.
#include <gtest/gtest.h>

#include <errno.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common-quillon/activity_log.h"
#include "common-quillon/datagram.h"
#include "common-quillon/root_path.h"
#include "common-quillon/syslog_sink.h"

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

// With a root, what log_write() sends to $ROOT/dev/log carries the
// identity syslog(3) would give: the one of log_open(), or the program's
// own name when the log is not open (never opened, or closed again).
TEST(ActivityLog, SinkDatagramsCarryTheIdentitySyslog3Gives) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("sink-test-" + std::to_string(::getpid()));
  fs::create_directories(root / "dev");
  ::setenv("SMSGW_ROOT", root.c_str(), 1);
  smsgw::reload_root_for_tests();
  smsgw::UniqueFd logger = smsgw::unix_dgram_bind("/dev/log");
  ASSERT_TRUE(logger);
  timeval bound{20, 0};  // a lost line fails the test instead of hanging it
  ::setsockopt(logger.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  auto next_line = [&] {
    auto d = smsgw::receive_datagram(logger.get(), 4096);
    return d ? d->bytes.substr(d->bytes.find('>') + 1 + 16) : std::string("(none)");
  };
  const std::string own = program_invocation_short_name;
  smsgw::log_write(LOG_INFO, "system: a");
  EXPECT_EQ(next_line(), own + ": system: a");
  smsgw::log_open("lb", LOG_LOCAL0);
  smsgw::log_write(LOG_INFO, "lblog: b");
  EXPECT_EQ(next_line(), "lb: lblog: b");
  smsgw::log_close();
  smsgw::log_write(LOG_INFO, "system: c");
  EXPECT_EQ(next_line(), own + ": system: c");
  smsgw::log_close();
  ::unsetenv("SMSGW_ROOT");
  smsgw::reload_root_for_tests();
  fs::remove_all(root);
}

}  // namespace
