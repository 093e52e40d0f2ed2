// Value checks, time checks, the port checks and the password hashes.
#include <gtest/gtest.h>

#include "common-quillon/password_hash.h"
#include "confsh/port_checks.h"
#include "confsh/time_checks.h"
#include "confsh/value_checks.h"

namespace {

using confsh::Words;

// Each refused value differs from a valid one in a single respect, so a failure names the rule
// that slipped.
TEST(ValueChecks, RefuseMalformedAddressesPortsAndMetacharacters) {
  for (const char* ok : {"10.0.0.1", "0.1.2.3", "192.168.1.254"}) EXPECT_TRUE(confsh::is_ip_address(ok)) << ok;
  for (const char* bad : {"1.2.3.4.5", "1.2.3", "224.0.0.1", "10.1.1.255", "+1.2.3.4", "1.2.3.4;", "", "a.b.c.d"})
    EXPECT_FALSE(confsh::is_ip_address(bad)) << bad;
  for (const char* ok : {"255.255.255.0", "255.255.255.255", "255.0.0.0"}) EXPECT_TRUE(confsh::is_netmask(ok)) << ok;
  for (const char* bad : {"255.0.255.0", "0.0.0.0", "255.255.255.0.1"}) EXPECT_FALSE(confsh::is_netmask(bad)) << bad;
  for (const char* ok : {"1", "80", "65535"}) EXPECT_TRUE(confsh::is_port(ok)) << ok;
  for (const char* bad : {"0", "65536", "99999", "-1", "80a", "", "+80"}) EXPECT_FALSE(confsh::is_port(bad)) << bad;
  for (const char* ok : {"example.com", "10.0.0.1", "eth0:1", "a_b-c"}) EXPECT_TRUE(confsh::is_safe_argument(ok)) << ok;
  for (const char* bad : {"a;b", "$(x)", "`x`", "a|b", "../x", "/etc", "-rf", "a b", "a&b", ">x", "*"})
    EXPECT_FALSE(confsh::is_safe_argument(bad)) << bad;
  EXPECT_EQ(confsh::modem_number("8"), 8);
  EXPECT_FALSE(confsh::modem_number("9"));
  EXPECT_FALSE(confsh::modem_number("0"));
  // The user files separate their fields with ^|^, so a name containing it would shift the fields
  // after it.
  EXPECT_FALSE(confsh::is_user_name("a^|^b"));
  EXPECT_FALSE(confsh::is_user_name("../x"));
}

TEST(TimeChecks, OneSignAndRangedHoursAndMinutes) {
  for (const char* ok : {"+5:30", "-11:00", "+0:0", "+23:59"}) EXPECT_TRUE(confsh::is_time_zone_offset(ok)) << ok;
  // "+5:-30" fails because only the first character may be a sign, "+5" for want of a colon, and
  // "+:30" because no digit precedes it.
  for (const char* bad : {"++5:30", "5:30", "+24:00", "+5:60", "+5:-30", "+5:30x", "+5", "+:30"})
    EXPECT_FALSE(confsh::is_time_zone_offset(bad)) << bad;
  for (const char* ok : {"+60", "-120", "+0"}) EXPECT_TRUE(confsh::is_daylight_offset(ok)) << ok;
  for (const char* bad : {"+121", "++60", "60", "+6a"}) EXPECT_FALSE(confsh::is_daylight_offset(bad)) << bad;
  EXPECT_TRUE(confsh::is_clock_time("2:00"));
  EXPECT_FALSE(confsh::is_clock_time("+2:00"));
  EXPECT_FALSE(confsh::is_clock_time("24:00"));
}

Words w(const std::string& text) { return confsh::split_request_words(text, 11); }

TEST(PortChecks, AdminAndApiConflicts) {
  using confsh::PortCheck;
  // Stands for the admin settings, with one key for each port in use. The key dialout-port0
  // belongs to dialout port 1, so 2300 is unchanged for port 1 but taken for port 2.
  const std::string admin = "http-port=80\ntelnet-port=23\ndialout-port0=2300\n";
  // Stands for the api settings. Port 81 is held by api-port, so tcp-port may not have it, yet the
  // http request for 81 is answered as free.
  const std::string api = "tcp-port=2040\napi-port=81\nboa-status=done\n";
  struct Case {
    const char* request;
    const std::string* content;
    bool admin_file;
    const char* port;
    PortCheck expected;
  } cases[] = {
      {"set api tcp-port port 23", &admin, true, "23", PortCheck::taken},
      {"set api api-port port 80", &admin, true, "80", PortCheck::free},
      {"set api tcp-port port 80", &admin, true, "80", PortCheck::taken},
      {"set telnet port 23 1", &admin, true, "23", PortCheck::unchanged},
      {"set telnet-dialout port 1 2300", &admin, true, "2300", PortCheck::unchanged},
      {"set telnet-dialout port 2 2300", &admin, true, "2300", PortCheck::taken},
      {"set api tcp-port port 2040", &api, false, "2040", PortCheck::unchanged},
      {"set api tcp-port port 81", &api, false, "81", PortCheck::taken},
      {"set http port 81", &api, false, "81", PortCheck::free},
      {"set api tcp-port port 5000", &api, false, "5000", PortCheck::free},
  };
  for (const auto& c : cases) {
    // The port is passed apart from the words because its place differs: index 4 in "set api
    // tcp-port port 23", index 3 in "set telnet port 23 1".
    PortCheck got = c.admin_file ? confsh::admin_port_check(*c.content, w(c.request), c.port)
                                 : confsh::api_port_check(*c.content, w(c.request), c.port);
    EXPECT_EQ(got, c.expected) << c.request;
  }
  // No content at all is reported as its own result, so a caller can tell an absent file from a
  // free port.
  EXPECT_EQ(confsh::admin_port_check(std::nullopt, w("set api tcp-port port 5"), "5"), PortCheck::missing_file);
  // Only values that begin with a digit and equal the port exactly count.
  EXPECT_FALSE(confsh::key_holding_port("a=230\nb=x23\n", "23"));
}

TEST(PasswordHash, SaltedCryptFormAndLegacyPlainText) {
  auto first = smsgw::hash_password("s3cret pw");
  auto second = smsgw::hash_password("s3cret pw");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "a fresh salt each time";
  EXPECT_TRUE(smsgw::is_password_hash(*first));
  EXPECT_EQ(first->find("s3cret"), std::string::npos);
  // Two hashes of one password differ, so a password has to be checked with password_matches and
  // not by hashing it again and comparing.
  EXPECT_TRUE(smsgw::password_matches("s3cret pw", *first));
  EXPECT_FALSE(smsgw::password_matches("s3cret", *first));
  // A stored value that is not in hash form is compared as plain text, case included.
  EXPECT_TRUE(smsgw::password_matches("old", "old"));
  EXPECT_FALSE(smsgw::password_matches("olD", "old"));
  // An empty stored value matches nothing, not even an empty password.
  EXPECT_FALSE(smsgw::password_matches("", ""));
  EXPECT_FALSE(smsgw::is_password_hash("plain$text"));
}

}  // namespace
