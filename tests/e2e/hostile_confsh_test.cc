// Hostile values in every field of the configuration manager's commands:
// shell and SQL metacharacters, paths with "..", NUL, newline and control
// bytes, separators of the configuration files, numbers out of range; and
// requests that are too long, cut short or made of nothing. After the table
// confsh still answers and keeps a setting, nothing ran, and no file
// outside its own places changed.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"

namespace {

using namespace std::string_literals;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using namespace smsgw::test::hostile;

// Every command that takes a value from the web side, "V" where a value
// goes (maintenance commands that only run a script are left out: they
// take no value).
const char* const kTemplates[] = {
    "set sntp status V", "set sntp general V 60 V 0 V 0", "set sntp dst-rules V V V V V V V V",
    "get sntp value V", "set pppdbk initstrings 1 V V V V V", "set pppdbk initstrings V a b c d e",
    "set pppdbk signal_strength_cmd 1 V", "set pppdbk sim_number 1 V",
    "set allowed-network V 255.255.255.0", "set allowed-network 10.0.0.0 V",
    "del allowed-network V V", "edit allowed-network V V V V", "set ping V 1 56 LAN",
    "set ping 127.0.0.1 V V V", "set traceroute V", "set implicit_save_period V",
    "set implicit_save status V", "set sms-user V secret 1", "set sms-user ops V V",
    "del sms-user V", "set interface LAN V 255.255.255.0 NULL", "set interface V 10.0.0.1 V V",
    "get interface V ipaddress", "set localhost hostname V", "set nameserver dns LAN V V",
    "set wins server V", "del wins server V", "set alias ip V 10.0.0.9 255.0.0.0",
    "set alias ip eth0 V V", "set default_ip custom V V", "set interface-routes V V V",
    "set telnet port V 1", "get telnet port V", "set http port V", "set http-redirect ip V 80 V",
    "set http-redirect ip 10.0.0.1 V index", "set telnet-dialout port V V",
    "set dialout-flow V V", "set dialout-auth line V V", "set http-timeout value V",
    "set http-tmp-timeout value V", "set admin-from-email id V", "set admin-network net V",
    "del admin-network net V", "set admin password V V", "set admin-email id V",
    "del admin-email id V", "set admin-smtp server V V", "set admin-smtpauth auth V V V",
    "set email-notify event V", "del email-notify event V", "set admin-logo status V",
    "set remote-syslog status V", "set remote-syslog hostip V", "set syslog V enable",
    "set syslog system V", "get syslog V x", "set auto-reboot V", "set recv-api status V",
    "set recv-api hostname V", "set recv-api port V", "set recv-api info default-page V",
    "set recv-api info protocol V", "set recv-api info authentication enable V V",
    "get recv-api info x y V", "set api tcp-port status V", "set api tcp-port port V",
    "set api-port status V", "set api-port port V", "set lb-conf-set master V",
    "set lb-conf-set V enable u p 10.0.0.2 2040", "set lb-conf-set slave1 V V V V V",
    "set spanned-sms V", "set signal_strength_cmd V V", "set cell_modem_status V V",
    "set sms-settings ext-ascii status V", "set sms-settings unicode asdefault V",
    "set clean-store inbox x V", "set clean-store outbox x V", "set log-modem modemval V",
    "set dateformat value V", "set reregister-timeout V", "set mung-iplus V", "set mung-oplus V",
};

class HostileConfsh : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{0.05, false}};
  // Where confsh keeps settings and hands files to the others, and what
  // the stand-ins of the appliance's scripts record.
  HostileRun run{s, {"/var/config/", "/var/run/", "/var/tmp/", "/var/xscale/"}};

  static std::string padded(std::string text) {
    text.resize(std::max<size_t>(text.size(), 1024), '\0');
    return text;
  }

  std::string ask(const std::string& datagram) {
    auto reply = s.udp_request(32000, datagram, Millis(10000));
    return reply ? reply->substr(0, reply->find('\0')) : "<no reply>";
  }
};

TEST_F(HostileConfsh, ValuesInEveryFieldRunNothingAndLeaveItAnswering) {
  run.watch(s.start("confsh"));
  ASSERT_TRUE(s.wait_until(
      [&] { return s.udp_request(32000, padded("get upgrade-stat"), Millis(200)).has_value(); }));
  run.probe("a setting set and read back", [&] {
    return ask(padded("set mung-iplus 35")) == "SUCCESS" &&
           ask(padded("get mung-iplus")) != "<no reply>";
  });
  run.probe("a fixed answer", [&] { return ask(padded("get upgrade-stat")) == "1"; });

  std::vector<std::string> values = shell_payloads();
  for (std::string& v : sql_payloads()) values.push_back(v);
  for (std::string& v : byte_payloads())
    if (v.size() < 1000) values.push_back(v);
  for (std::string& p : climbing_paths("/var/config/")) values.push_back(p);
  std::vector<std::string> requests;
  for (const char* t : kTemplates) {
    std::string templ = t;
    for (const std::string& v : values) {
      std::string r;
      for (char c : templ) {
        if (c == 'V') r += v;
        else r += c;
      }
      requests.push_back(r);
    }
  }
  // Shapes of the datagram itself.
  requests.push_back("");
  requests.push_back("\0\0\0"s);
  requests.push_back(std::string(65000, 's'));
  requests.push_back("set" + std::string(1020, ' ') + "mung-iplus 1");
  requests.push_back("set mung-iplus 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20");
  run.table("values in every field", requests, [&](const std::string& r) {
    // The answer to each is whatever confsh says; it must say something.
    EXPECT_NE(ask(r.size() < 1024 ? padded(r) : r), "<no reply>") << r;
  });
}

}  // namespace
