/*
 * Checks how the forwarder's settings come about and what they lead to. config_value() finds one
 * value in a file's text, and the two read functions build the general and server settings with
 * defaults for what is missing. apply_set_sms() then changes settings in memory and tells whether
 * the status was touched. Port parsing and the timer period are tested on their own.
 */
#include "forwarder/settings.h"

#include <gtest/gtest.h>

namespace forwarder {
namespace {

TEST(ForwarderConfig, ValuesAreFoundByPrefixAndAnEmptyValueEndsTheScan) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"timeout=60\n", "timeout", "60"},
      {"status=enable\nstatus=disable\n", "status", "enable"},   // the first line wins
      {"portal=1\nport=8080\n", "port", "1"},                   // a prefix comparison
      {"hostname=\nhostname=h\n", "hostname", std::nullopt},    // empty: missing, scan ends
      {"protocol\nprotocol=0\n", "protocol", "0"},              // a line without "=" is passed
      {"password=a=b\n", "password", "a=b"},                    // after the first "="
      {"timeout=5\r\n", "timeout", "5"},
      {"", "timeout", std::nullopt},
      {"timeout=5", "timeout", "5"},                            // no final newline
  };
  for (const Case& c : cases) EXPECT_EQ(config_value(c.text, c.key), c.value) << c.text;
  // The width bounds the whole line, so the nine characters of "hostname=" come off the room for
  // the value.
  std::string long_line = "hostname=" + std::string(300, 'h') + "\n";
  EXPECT_EQ(config_value(long_line, "hostname")->size(), kConfigLineWidth - 9);
}

TEST(ForwarderConfig, FilesGiveTheSettingsWithTheirDefaults) {
  GeneralConfig general = read_general_config("status=enable\ntimeout=30\nprotocol=0\n");
  EXPECT_EQ(general.post_interval, 30);
  EXPECT_EQ(general.protocol, kProtocolTcp);
  EXPECT_EQ(general.status, "enable");
  GeneralConfig empty = read_general_config("");
  EXPECT_EQ(empty.post_interval, 0);
  EXPECT_EQ(empty.protocol, kProtocolHttp);
  EXPECT_FALSE(empty.status);
  // A negative interval is treated like a missing one and becomes 0.
  EXPECT_EQ(read_general_config("timeout=-7\n").post_interval, 0);

  ServerSettings s = read_server_config(
      "hostname=push.example\nport=8080\ndefault-page=in.cgi\nauthentication=1\n"
      "username=u\npassword=" + std::string(120, 'p') + "\n");
  EXPECT_EQ(s.hostname, "push.example");
  EXPECT_EQ(s.port, "8080");
  EXPECT_EQ(s.default_page, "in.cgi");
  EXPECT_EQ(s.authentication, 1);
  EXPECT_EQ(s.username, "u");
  EXPECT_EQ(s.password.size(), kSettingWidth);
  EXPECT_EQ(read_server_config("").port, "80");
}

TEST(ForwarderConfig, SetSmsChangesServerOneOnly) {
  Settings settings;
  // Server "2" is passed over without effect, which the unchanged host name confirms.
  EXPECT_EQ(apply_set_sms(settings, "2", "hostname", "example"), SettingEffect::kNone);
  EXPECT_EQ(settings.server.hostname, "");
  apply_set_sms(settings, "1", "hostname", "example");
  apply_set_sms(settings, "1", "port", "8080");
  // The key has an underscore here, while the file spells it "default-page".
  apply_set_sms(settings, "1", "default_page", "in.cgi");
  apply_set_sms(settings, "1", "authentication", "1");
  apply_set_sms(settings, "1", "protocol", "0");
  // An unknown key is ignored.
  apply_set_sms(settings, "1", "unknown", "x");
  EXPECT_EQ(settings.server.hostname, "example");
  EXPECT_EQ(settings.server.port, "8080");
  EXPECT_EQ(settings.server.default_page, "in.cgi");
  EXPECT_EQ(settings.server.authentication, 1);
  EXPECT_EQ(settings.protocol, kProtocolTcp);
  // "]NULL[" is the way to send an empty value, so the page is cleared rather than set to that
  // text.
  apply_set_sms(settings, "1", "default_page", "]NULL[");
  EXPECT_EQ(settings.server.default_page, "");

  EXPECT_EQ(apply_set_sms(settings, "1", "status", "enable"), SettingEffect::kStatusEnable);
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(apply_set_sms(settings, "1", "status", "disable"), SettingEffect::kStatusOther);
}

TEST(ForwarderConfig, PortsAreWholeNumbersOfOneToAllOnes) {
  EXPECT_EQ(port_number("80"), 80);
  EXPECT_EQ(port_number("65535"), 65535);
  // Covers the empty text, both ends of the range, a letter, a sign, a leading blank and too many
  // digits.
  for (const char* bad : {"", "0", "65536", "8o", "-1", " 80", "123456"})
    EXPECT_FALSE(port_number(bad)) << bad;
}

// The period loses one second for each whole MiB: 2.5 MiB turns 60 into 58. An interval of 3 with
// 5 MiB would give -2 and is raised to 1. Below 1 MiB, and at 7.5 MiB, the full 60 stays.
TEST(ForwarderTimer, ALargeInboxShortensThePeriodButNeverBelowOneSecond) {
  constexpr long long MiB = 1048576;
  struct Case {
    long interval;
    long long bytes;
    long period;
  } cases[] = {
      {60, 0, 60},          {60, MiB - 1, 60},   {60, 5 * MiB / 2, 58}, {60, 7 * MiB / 2, 57},
      {60, 6 * MiB, 54},    {60, 15 * MiB / 2, 60}, {3, 5 * MiB, 1},    {5, 5 * MiB, 1},
      {6, 5 * MiB, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(timer_period(c.interval, c.bytes), c.period) << c.interval << " " << c.bytes;
}

}  // namespace
}  // namespace forwarder
