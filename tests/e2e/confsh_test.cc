// The configuration manager in a fresh root: the real confsh with the
// shipped grammar and the factory configuration, asked over UDP 32000 as the
// web side asks it, with exact replies, file contents and the calls of the
// appliance's stand-in scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/harness.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/password_hash.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Scenario;

// Each test puts its files in place, calls start() once and then drives confsh through ask().
// Effects are read back with file() and calls(), so a test sees the reply, the stored
// configuration and the programs that were run. Files written before start() are there when confsh
// comes up; files written after it test that a request reads them afresh.
class Confsh : public testing::Test {
 protected:
  // Model and files to put in place before confsh starts.
  void start(const std::string& model = "") {
    // With no model given, model-no is left alone; OneModemUnitTouchesOnlyTheFirstModem relies on
    // this to get a one-modem unit.
    if (!model.empty()) {
      ASSERT_TRUE(s.write_file("/var/run/model-no", model + "\n"));
    }
    s.start("confsh");
    // A datagram sent before confsh has bound its port is lost, so the request is repeated, with a
    // short timeout each time, until one is answered. The request is a plain get, so repeating it
    // leaves nothing behind that a test would notice.
    ASSERT_TRUE(s.wait_until([&] { return s.udp_request(32000, padded("get upgrade-stat"), Millis(200)).has_value(); }));
  }

  // Fills with NULs up to the fixed request size. resize() would also cut a longer text to 1024
  // bytes without notice.
  static std::string padded(const std::string& text) {
    std::string d = text;
    d.resize(1024, '\0');
    return d;
  }

  // The reply text; every reply must be exactly 1024 bytes, NUL-padded.
  std::string ask(const std::string& text, bool pad = true) {
    // Unpadded sending is for a request that already fills all 1024 bytes itself.
    auto reply = s.udp_request(32000, pad ? padded(text) : text);
    // This text equals no expected reply, so a silent confsh fails in the caller's comparison,
    // which shows the request line, and the test can go on.
    if (!reply) return "<no reply>";
    EXPECT_EQ(reply->size(), 1024u) << text;
    std::string result = reply->substr(0, reply->find('\0'));
    // Everything behind the first NUL must be NUL too, so bytes left over from an earlier, longer
    // reply make the test fail.
    EXPECT_EQ(reply->find_first_not_of('\0', result.size()), std::string::npos) << text;
    return result;
  }

  std::string file(const std::string& path) { return s.read_file(path).value_or("<missing>"); }
  std::string calls() { return file("/var/run/standin-calls.log"); }

  // Replaces a program of the root by a recording script.
  void stand_in(const std::string& path, const std::string& name) {
    s.remove_file(path);
    // The script appends its name and its arguments, joined by spaces, as one line. Without
    // arguments the space after the name remains, which is why tests expect "spreadd \n" and "save
    // \n". SMSGW_ROOT is expanded when the script runs, so it has to be in the environment that
    // confsh passes on.
    ASSERT_TRUE(s.write_file(path, "#!/bin/sh\nprintf '%s\\n' \"" + name +
                                       " $*\" >> \"${SMSGW_ROOT}/var/run/standin-calls.log\"\n",
                             0755));
  }

  // A clock slow enough that the bounded waits of confsh (120 checks for a
  // save) still leave a loaded machine seconds of real time.
  static smsgw::test::ScenarioOptions options() {
    smsgw::test::ScenarioOptions o;
    o.time_scale = 0.05;
    return o;
  }

  // GoogleTest constructs the fixture anew for every test, so each one has its own scenario and
  // its own confsh.
  Scenario s{options()};
};

TEST_F(Confsh, RepliesAreFixedSizeAndBadRequestsAreRefused) {
  start();
  EXPECT_EQ(ask("get upgrade-stat"), "1");
  EXPECT_EQ(ask("no such command"), "ERROR");
  EXPECT_EQ(ask(""), "ERROR");
  // Only the first 1023 bytes of a request count: the value at byte 1024 is
  // lost, and the set lacks its value.
  std::string full = "set mung-iplus" + std::string(1009, ' ') + "7";
  // "set mung-iplus" has 14 characters and 1009 spaces bring it to 1023, so the "7" is exactly
  // byte 1024, the first one that no longer counts.
  ASSERT_EQ(full.size(), 1024u);
  EXPECT_EQ(ask(full, false), "ERROR");
  // A newline ends the text.
  EXPECT_EQ(ask("set mung-iplus 35\nset mung-oplus 95"), "SUCCESS");
  // Still the old value: the second command, behind the newline, was dropped and not run as a
  // request of its own.
  EXPECT_EQ(ask("get mung-oplus"), "43");
  // Taken after the accepted set above, so the comparison at the end covers the refused requests
  // alone.
  const std::string before = file("/var/config/buildrun") + file("/var/config/lb_conf") + file("/var/config/hosts");
  // Each entry breaks one rule: too many words, shell characters, a path in place of a name,
  // five-part addresses, ports outside the range, an unknown device. The last one is about length:
  // "slave3 enable " is 14 characters, the user name 230 and the rest 16, so the line in lb_conf
  // would have 260, more than its readers take.
  for (const std::string& bad : std::initializer_list<std::string>{"set mung-iplus 1 2 3 4 5 6 7 8 9 10 11", "set ping ;reboot 1 2 3",
                          "set ping $(reboot) 1 2 3", "set traceroute `id`", "set traceroute ../../bin/x",
                          "set http-redirect ip 1.2.3.4.5 80 index", "set http-redirect ip 1.2.3.4 99999 x",
                          "set http-redirect ip 1.2.3.4 -1 x", "set localhost hostname a;b",
                          "set lb-conf-set slave9 enable u p 1.2.3.4 99999", "set alias ip eth9 1.2.3.4 255.0.0.0",
                          "set interface LAN 1.2.3.4.5 255.255.255.0 NULL", "set reregister-timeout 5|x",
                          "set syslog ../etc enable",
                          // readers of lb_conf take 255 characters of a line
                          "set lb-conf-set slave3 enable " + std::string(230, 'u') + " p 10.0.0.4 2040"}) {
    std::string reply = ask(bad);
    // Two spellings of refusal exist. Some commands, such as lb-conf-set and spanned-sms, answer
    // in lower case, and others add a message after "ERROR".
    EXPECT_TRUE(reply.rfind("ERROR", 0) == 0 || reply == "error") << bad << " -> " << reply;
  }
  EXPECT_EQ(file("/var/config/buildrun") + file("/var/config/lb_conf") + file("/var/config/hosts"), before);
  EXPECT_EQ(calls(), "<missing>") << "nothing was run";
}

TEST_F(Confsh, BuildrunIsRecordedReplacedAndNeverCreated) {
  ASSERT_TRUE(s.write_file("/var/config/buildrun", "set wins server 1.1.1.1\nset wins server 2.2.2.2\nset x 1\n"));
  // The server has to be in the wins file as well: deleting one that is not listed is answered
  // with ERROR, as NetworkAndAdminLists shows.
  ASSERT_TRUE(s.write_file("/var/config/wins", "1.1.1.1\n"));
  start();
  EXPECT_EQ(ask("del wins server 1.1.1.1"), "SUCCESS");
  // A del takes out the set line it undoes and is not recorded itself. The other lines keep their
  // order.
  EXPECT_EQ(file("/var/config/buildrun"), "set wins server 2.2.2.2\nset x 1\n");
  EXPECT_EQ(ask("set dateformat value mm/dd/yyyy"), "SUCCESS");
  EXPECT_EQ(ask("set dateformat value yyyy-mm-dd"), "SUCCESS");
  EXPECT_EQ(ask("get dateformat value"), "yyyy-mm-dd");
  EXPECT_EQ(file("/var/config/date_format"), "yyyy-mm-dd");
  // The second dateformat line has replaced the first, so a replay sets the value once. The line
  // stands at the end, behind the entries that were there before.
  EXPECT_EQ(file("/var/config/buildrun"), "set wins server 2.2.2.2\nset x 1\nset dateformat value yyyy-mm-dd\n");
  s.remove_file("/var/config/buildrun");
  // Without a buildrun the setting is still accepted, and the missing file is neither an error nor
  // made anew.
  EXPECT_EQ(ask("set mung-iplus 43"), "SUCCESS");
  EXPECT_FALSE(s.exists("/var/config/buildrun"));
}

TEST_F(Confsh, SendInterfacePortChecks) {
  start();
  // The telnet port is taken: refused, marker made, and the status change
  // that the form sends next is suppressed once.
  EXPECT_EQ(ask("set api tcp-port port 23"), "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)");
  EXPECT_TRUE(s.exists("/var/tmp/admin_access_err"));
  // Read after the refusal, so it serves both to show that port 23 was not stored and as the
  // reference for the suppressed status change.
  const std::string api = file("/var/config/api.conf");
  EXPECT_EQ(api.find("tcp-port=23"), std::string::npos);
  // The reply is SUCCESS although nothing is written, so only the file and the following get
  // reveal the suppression. The identical request three lines on takes effect.
  EXPECT_EQ(ask("set api tcp-port status enable"), "SUCCESS");
  EXPECT_EQ(file("/var/config/api.conf"), api);
  EXPECT_EQ(ask("get api tcp-port status"), "");
  EXPECT_EQ(ask("set api tcp-port status enable"), "SUCCESS");
  EXPECT_EQ(ask("get api tcp-port status"), "checked");
  // The arguments are the web server's port before and after the change, as the "80 8080" call in
  // WebServerPortRoutesTimeAndVersions shows. Here the port stays the same. The log is polled
  // because the call may come after the reply.
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/standin-calls.log", "boa_restart 80 80\n"));
  // The HTTP interface may share the web server's port; the current port is
  // accepted without a write but with the marker.
  s.remove_file("/var/tmp/admin_access_err");
  EXPECT_EQ(ask("set api api-port port 80"), "SUCCESS");
  EXPECT_EQ(ask("get api api-port port"), "80");
  EXPECT_FALSE(s.exists("/var/tmp/admin_access_err"));
  // 2040 is the port already in use by this interface, so it is no conflict; the marker must
  // appear all the same.
  EXPECT_EQ(ask("set api tcp-port port 2040"), "SUCCESS");
  EXPECT_TRUE(s.exists("/var/tmp/admin_access_err"));
  // Sharing the web server's port is allowed for api-port only; the same number is refused for
  // tcp-port.
  EXPECT_EQ(ask("set api tcp-port port 80"), "ERROR:Port already in use for admin access (HTTP/Telnet/Dialout)");
  EXPECT_EQ(ask("set api api-port port 8081"), "SUCCESS");
  // The two Send API interfaces also exclude each other: 8081 was given to api-port just above.
  EXPECT_EQ(ask("set api tcp-port port 8081"), "ERROR:Port already in use by Send API");
  // Too large, negative and with trailing text: a value that is no valid port gets the bare ERROR,
  // without the message about a port in use.
  for (const char* bad : {"set api tcp-port port 99999", "set api tcp-port port -1", "set api tcp-port port 2x"})
    EXPECT_EQ(ask(bad), "ERROR") << bad;
  // A missing port key is answered and written with its default.
  ASSERT_TRUE(s.write_file("/var/config/api.conf", "tcp-status=disable\n"));
  EXPECT_EQ(ask("get api tcp-port port"), "2040");
  EXPECT_EQ(ask("get api api-port port"), "81");
  // Both gets have written their defaults, appended in the order in which they were asked.
  EXPECT_EQ(file("/var/config/api.conf"), "tcp-status=disable\ntcp-port=2040\napi-port=81\n");
}

TEST_F(Confsh, CharacterSetsRewriteEveryModemAndResetIt) {
  std::vector<smsgw::UniqueFd> ports;
  // One port per modem, counted up from 40403, and a fifth that must stay silent. They are opened
  // before confsh starts so that no reset datagram can be lost.
  for (uint16_t p : {40403, 40404, 40405, 40406, 40407}) ports.push_back(s.udp_listen(p));
  start("MX-4GSM");
  // Replaces the whole file while confsh runs. Only the Unicode status is left in it, so the keys
  // checked at the end of the test must have been added by confsh.
  ASSERT_TRUE(s.write_file("/var/config/api.conf", "unicode-status=enable\n"));
  const std::string mdm2 = file("/var/config/mdm2_initstrings");
  EXPECT_EQ(ask("set sms-settings ext-ascii status enable"),
            "ERROR:Disable Unicode to enable Extended ASCII (Both cannot be enabled).");
  EXPECT_EQ(file("/var/config/mdm2_initstrings"), mdm2);
  // Disabling is allowed while Unicode is enabled, and it is not a no-op: the init strings are
  // rewritten and the modems reset even though Extended ASCII was not on.
  EXPECT_EQ(ask("set sms-settings ext-ascii status disable"), "SUCCESS");
  for (int i = 0; i < 4; ++i) {
    std::string f = file("/var/config/mdm" + std::to_string(i) + "_initstrings");
    EXPECT_NE(f.find("initstringx=AT+CSMP=1,167,0,0\n"), std::string::npos) << i;
    EXPECT_NE(f.find("initstringy=AT+CSCS=\"PCCP437\"\n"), std::string::npos) << i;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Scenario::receive_text(ports[i].get()), "cmd reset_modem") << i;
  // Silence can only be shown by waiting, so the timeout is kept short. A reset for a fifth modem
  // would have followed the four already received.
  EXPECT_FALSE(Scenario::receive_text(ports[4].get(), Millis(300))) << "a four-modem unit";
  EXPECT_EQ(ask("get sms-settings ext-ascii status"), "");
  EXPECT_EQ(ask("get sms-settings unicode status"), "checked");
  EXPECT_EQ(ask("get sms-settings ext-ascii asdefault"), "");
  // The key was not in the file written above; after the get it is there with its default, as with
  // the ports in SendInterfacePortChecks.
  EXPECT_NE(file("/var/config/api.conf").find("extascii-asdefault=disable\n"), std::string::npos);
  EXPECT_NE(file("/var/config/buildrun").find("set sms-settings ext-ascii status disable\n"), std::string::npos);
}

TEST_F(Confsh, OneModemUnitTouchesOnlyTheFirstModem) {
  smsgw::UniqueFd first = s.udp_listen(40403), second = s.udp_listen(40404);
  start();
  const std::string mdm1 = file("/var/config/mdm1_initstrings");
  EXPECT_EQ(ask("set sms-settings unicode status enable"), "SUCCESS");
  EXPECT_NE(file("/var/config/mdm0_initstrings").find("initstringy=AT+CSCS=\"HEX\"\n"), std::string::npos);
  // The second modem's file must stay as it was, byte for byte, and its port silent.
  EXPECT_EQ(file("/var/config/mdm1_initstrings"), mdm1);
  EXPECT_EQ(Scenario::receive_text(first.get()), "cmd reset_modem");
  EXPECT_FALSE(Scenario::receive_text(second.get(), Millis(300)));
  // Accepted although the Unicode status is enabled: the factory-default pair is checked
  // separately from the status pair. Only the opposite asdefault, tried next, is refused.
  EXPECT_EQ(ask("set sms-settings ext-ascii asdefault enable"), "SUCCESS");
  EXPECT_EQ(ask("set sms-settings unicode asdefault enable"),
            "ERROR:Disable Extended ASCII Configuration as a Factory Default (Both cannot be enabled).");
}

TEST_F(Confsh, SpannedSmsAndModemValuesRecordThemselves) {
  start();
  EXPECT_EQ(ask("set spanned-sms 6"), "error");
  EXPECT_EQ(ask("set spanned-sms 0"), "success");
  EXPECT_EQ(ask("get spanned-sms"), "0");
  // The request counts modems from 1 while the files count from 0, so modem 2 is mdm1_initstrings
  // and modem 3 is mdm2_initstrings. There is no modem 9.
  EXPECT_EQ(ask("set signal_strength_cmd 9 AT+CSQ"), "error");
  // "NULL" stands for an empty value: the file gets the key with nothing behind it, while buildrun
  // keeps the word so that a replay does the same.
  EXPECT_EQ(ask("set signal_strength_cmd 2 NULL"), "success");
  EXPECT_NE(file("/var/config/mdm1_initstrings").find("\nsignal_strength_cmd=\n"), std::string::npos);
  EXPECT_EQ(ask("set cell_modem_status 2 disable"), "success");
  EXPECT_NE(file("/var/config/mdm1_initstrings").find("\nstatus=disable\n"), std::string::npos);
  // The whole file is compared, which also shows that the refused requests left no line.
  EXPECT_EQ(file("/var/config/buildrun"),
            "set spanned-sms 0\nset signal_strength_cmd 2 NULL\nset cell_modem_status 2 disable\n");
  EXPECT_EQ(ask("set pppdbk sim_number 3 +4912345"), "SUCCESS");
  EXPECT_NE(file("/var/config/mdm2_initstrings").find("sim_number=+4912345\n"), std::string::npos);
}

TEST_F(Confsh, LoadBalancingStartsAndStopsSpreadd) {
  stand_in("/bin/spreadd", "spreadd");
  start();
  // Written after the start, so the requests below must work on the file as it is now and not on a
  // copy read earlier.
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", "master enable\nslave1 enable u p 10.0.0.2 2040\n"));
  EXPECT_EQ(ask("set lb-conf-set master disable"), "success");
  // Disabling the master leaves no change notice, unlike the two requests that follow.
  EXPECT_FALSE(s.exists("/var/tmp/lb_mod_conf"));
  EXPECT_EQ(ask("get lb-conf-get master"), "");
  EXPECT_EQ(ask("set lb-conf-set slave2 enable user2 pw2 10.0.0.3 2041"), "success");
  // An existing entry is changed in its place, an unknown slave is added at the end, and slave1 is
  // untouched.
  EXPECT_EQ(file("/var/config/lb_conf"),
            "master disable\nslave1 enable u p 10.0.0.2 2040\nslave2 enable user2 pw2 10.0.0.3 2041\n");
  // This file holds only the line just changed, not the whole configuration. The next change
  // overwrites it, as the check after "master enable" shows.
  EXPECT_EQ(file("/var/tmp/lb_mod_conf"), "slave2 enable user2 pw2 10.0.0.3 2041\n");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/standin-calls.log", "spreadd \n"));
  EXPECT_EQ(ask("set lb-conf-set master enable"), "success");
  EXPECT_EQ(ask("get lb-conf-get master"), "checked");
  EXPECT_EQ(file("/var/tmp/lb_mod_conf"), "master enable\n");
  EXPECT_NE(file("/var/config/buildrun").find("set lb-conf-set master enable\n"), std::string::npos);
}

TEST_F(Confsh, ForwardingSettingsNotifyTheForwarder) {
  // The socket must exist before the first setting is sent, because each change is announced there
  // at once.
  smsgw::UniqueFd fwd = s.unix_listen("/var/run/UNIXSOCKETHTTP");
  start();
  struct Case {
    const char* request;
    const char* notice;
  } cases[] = {
      {"set recv-api info default-page ]NULL[", "set-sms 1 default_page ]NULL[^|^"},
      {"set recv-api hostname push.example.com", "set-sms 1 hostname push.example.com^|^"},
      {"set recv-api port 8080", "set-sms 1 port 8080^|^"},
      {"set recv-api status enable", "set-sms 1 status enable^|^"},
  };
  // The notice is read before the next request goes out, so each one is matched to the request
  // that caused it.
  for (const auto& c : cases) {
    EXPECT_EQ(ask(c.request), "SUCCESS") << c.request;
    EXPECT_EQ(Scenario::receive_text(fwd.get()), c.notice) << c.request;
  }
  EXPECT_EQ(ask("set recv-api info authentication enable alice s3cret"), "SUCCESS");
  // One authentication request causes three datagrams, in this order, with "enable" turned into 1.
  for (const char* notice : {"set-sms 1 authentication 1^|^", "set-sms 1 username alice^|^", "set-sms 1 password s3cret^|^"})
    EXPECT_EQ(Scenario::receive_text(fwd.get()), notice);
  std::string conf1 = file("/var/config/http_server_conf_1");
  // The token ]NULL[ goes to the forwarder unchanged but is stored as an empty value. The key has
  // a hyphen in the file and an underscore in the notice.
  EXPECT_NE(conf1.find("\ndefault-page=\n"), std::string::npos) << conf1;
  EXPECT_NE(conf1.find("hostname=push.example.com\n"), std::string::npos);
  EXPECT_EQ(ask("get recv-api status"), "checked");
  EXPECT_EQ(ask("get recv-api info authentication"), "checked");
  // The password is answered as empty although one is stored. The words x and y only fill the
  // positions before the field name.
  EXPECT_EQ(ask("get recv-api info x y password"), "");
  EXPECT_EQ(ask("get recv-api info x y username"), "alice");
  EXPECT_EQ(ask("get recv-api info protocol"), "HTTP");
  // The protocol is set as a number and read back as a name: 0 is TCP. HTTP was the answer before
  // anything was set.
  EXPECT_EQ(ask("set recv-api info protocol 0"), "SUCCESS");
  EXPECT_EQ(Scenario::receive_text(fwd.get()), "set-sms 1 protocol 0^|^");
  EXPECT_EQ(ask("get recv-api info protocol"), "TCP");
}

// Passwords that a peer expects are stored where its program reads them,
// but never copied into the replay file: a recorded "NULL" keeps the stored
// password when the line is replayed, and the SMTP settings are not replayed.
TEST_F(Confsh, PeerPasswordsStayOutOfBuildrun) {
  stand_in("/bin/spreadd", "spreadd");
  // slave1 has a stored password from the start, so the first case can show that a "NULL" keeps it
  // while the port changes from 2040 to 2041.
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", "master disable\nslave1 enable u st0red 10.0.0.2 2040\n"));
  start();
  struct Case {
    const char* request;
    const char* reply;
    const char* recorded;  // the line in buildrun, or "" for none
    const char* file;
    const char* stored;    // the text that file must then hold
  } cases[] = {
      {"set lb-conf-set slave1 enable u NULL 10.0.0.2 2041", "success",
       "set lb-conf-set slave1 enable u NULL 10.0.0.2 2041\n", "/var/config/lb_conf",
       "slave1 enable u st0red 10.0.0.2 2041\n"},
      {"set lb-conf-set slave2 enable v n3w-slave 10.0.0.3 2040", "success",
       "set lb-conf-set slave2 enable v NULL 10.0.0.3 2040\n", "/var/config/lb_conf",
       "slave2 enable v n3w-slave 10.0.0.3 2040\n"},
      {"set recv-api info authentication enable alice n3w-push", "SUCCESS",
       "set recv-api info authentication enable alice NULL\n", "/var/config/http_server_conf_1",
       "password=n3w-push\n"},
      {"set admin-smtpauth auth enable mailer n3w-smtp", "SUCCESS", "", "/var/config/admin_email.conf",
       "password=n3w-smtp\n"},
  };
  for (const auto& c : cases) {
    // Emptied, not removed: confsh never creates a missing buildrun, so without the file nothing
    // would be recorded. Starting empty lets each case compare the whole content.
    ASSERT_TRUE(s.write_file("/var/config/buildrun", ""));
    EXPECT_EQ(ask(c.request), c.reply) << c.request;
    EXPECT_EQ(file("/var/config/buildrun"), c.recorded) << c.request;
    EXPECT_NE(file(c.file).find(c.stored), std::string::npos) << c.request << "\n" << file(c.file);
  }
}

// A configuration file that cannot be rewritten (here a directory stands in
// its place) makes the change fail, also when other files were written.
TEST_F(Confsh, WriteFailuresAreNotReportedAsSuccess) {
  start();
  struct Case {
    const char* blocked;
    const char* request;
  } cases[] = {
      {"/var/config/resolv.static", "set nameserver dns LAN 1.1.1.1 NULL"},
      {"/var/config/def_gateway", "set interface WAN1 10.0.0.5 255.255.255.0 10.0.0.254"},
      {"/var/config/networks", "set interface WAN1 10.0.0.6 255.255.255.0 NULL"},
      {"/var/config/net-ip-details.conf", "set interface LAN 192.168.1.2 255.255.255.0 NULL"},
      {"/var/run/if-aliases", "set alias ip eth1 10.9.9.9 255.255.255.0"},
  };
  for (const auto& c : cases) {
    // The optional remembers whether the file existed at all, so that a file missing from the
    // factory configuration is missing again after its case.
    const std::optional<std::string> saved = s.read_file(c.blocked);
    if (saved) {
      ASSERT_TRUE(s.remove_file(c.blocked));
    }
    // A directory can neither be opened for writing nor be replaced by renaming a file onto it, so
    // the write fails whichever way it is done, even for root, whom file permissions would not
    // stop.
    ASSERT_TRUE(std::filesystem::create_directory(s.path(c.blocked)));
    EXPECT_EQ(ask(c.request), "ERROR") << c.request;
    // The original state must be back before the next case; otherwise its ERROR could come from
    // this path and not from its own.
    std::filesystem::remove_all(s.path(c.blocked));
    if (saved) {
      ASSERT_TRUE(s.write_file(c.blocked, *saved));
    }
  }
}

TEST_F(Confsh, SmsUsersAreSortedLimitedAndHashed) {
  start();
  // Added out of order on purpose: user-sms is sorted by name, while sms-users keeps the order of
  // entry, c, a, b.
  for (const char* name : {"c", "a", "b"})
    EXPECT_EQ(ask(std::string("set sms-user ") + name + " pw-" + name + " Sender"), "SUCCESS") << name;
  std::string user_sms = file("/var/config/user-sms");
  EXPECT_EQ(file("/var/config/sms-users"), "c^|^\na^|^\nb^|^\n");
  ASSERT_EQ(user_sms.substr(0, 5), "a^|^$") << user_sms;
  EXPECT_EQ(user_sms.find("pw-"), std::string::npos);
  // "a^|^" takes 4 characters, so the password field starts at offset 4 and ends before the next
  // separator.
  std::string a_field = user_sms.substr(4, user_sms.find("^|^", 4) - 4);
  EXPECT_TRUE(smsgw::password_matches("pw-a", a_field));
  EXPECT_FALSE(smsgw::password_matches("pw-b", a_field));
  EXPECT_EQ(ask("set sms-user b other Sender"), "ERROR:User Already Exists");
  // Deleting an unknown user succeeds and changes nothing, unlike the del of an unknown wins
  // server, which is an error.
  EXPECT_EQ(ask("del sms-user nobody"), "SUCCESS");
  EXPECT_EQ(file("/var/config/user-sms"), user_sms);
  EXPECT_EQ(ask("get sms-user"), "/var/config/user-sms");
  // The numbers 3 to 19 add 17 users to the three above, which makes 20, the limit. The next one
  // must be refused with both files left as they are.
  for (int i = 3; i < 20; ++i) EXPECT_EQ(ask("set sms-user u" + std::to_string(i) + " p Sender"), "SUCCESS");
  const std::string full = file("/var/config/user-sms") + file("/var/config/sms-users");
  EXPECT_EQ(ask("set sms-user z21 p Sender"), "MAX_ALLOWED_USERS Reached\n");
  EXPECT_EQ(file("/var/config/user-sms") + file("/var/config/sms-users"), full);
  EXPECT_EQ(ask("del sms-user a"), "SUCCESS");
  EXPECT_EQ(file("/var/config/user-sms").find("a^|^"), std::string::npos);
  EXPECT_EQ(file("/var/config/sms-users").substr(0, 9), "c^|^\nb^|^");
  // No user was recorded at any point, so buildrun never holds their passwords.
  EXPECT_EQ(file("/var/config/buildrun"), "");
}

TEST_F(Confsh, AdministratorPasswordLegacyAndHashed) {
  // The older form of the file, with the password in plain text. It must still be accepted as the
  // old password, and the first change replaces it by a hash.
  ASSERT_TRUE(s.write_file("/var/config/password", "admin:plain-old:\n"));
  start();
  EXPECT_EQ(ask("set admin password wrong next-1"), "ERROR:Invalid Old Password");
  EXPECT_EQ(file("/var/config/password"), "admin:plain-old:\n");
  EXPECT_EQ(ask("set admin password plain-old next-1"), "SUCCESS");
  std::string stored = file("/var/config/password");
  ASSERT_EQ(stored.substr(0, 7), "admin:$");
  EXPECT_EQ(stored.find("next-1"), std::string::npos);
  // The hash lies between "admin:" (6 characters) and the closing ":\n" (2 characters), hence the
  // start at 6 and the length reduced by 8.
  EXPECT_TRUE(smsgw::password_matches("next-1", stored.substr(6, stored.size() - 8)));
  EXPECT_EQ(ask("set admin password plain-old next-2"), "ERROR:Invalid Old Password");
  EXPECT_EQ(ask("set admin password next-1 next-2"), "SUCCESS");
  // "NULL" for the old password passes only while no password is stored.
  EXPECT_EQ(ask("set admin password NULL next-3"), "ERROR:Invalid Old Password");
  EXPECT_TRUE(smsgw::password_matches("next-2", file("/var/config/password").substr(6, file("/var/config/password").size() - 8)));
  // Without the file no password is stored, the one state in which "NULL" is accepted as the old
  // one.
  ASSERT_TRUE(s.remove_file("/var/config/password"));
  EXPECT_EQ(ask("set admin password NULL next-3"), "SUCCESS");
  EXPECT_EQ(file("/var/config/buildrun"), "");
  // The SMTP password is stored as entered (it must be sent) but never answered.
  EXPECT_EQ(ask("set admin-smtpauth auth enable mailer m41l"), "SUCCESS");
  EXPECT_EQ(ask("get admin-smtpauth auth password"), "");
  EXPECT_EQ(ask("get admin-smtpauth auth username"), "mailer");
}

TEST_F(Confsh, MaintenanceRunsTheScriptsInOrder) {
  ASSERT_TRUE(s.write_file("/var/xscale/Images/arrow.png", "png"));
  start("MX-8GSM");
  // A missing inbox counts as empty, but a missing key.dat leaves the sent count unknown and is an
  // error.
  EXPECT_EQ(ask("get sms-count inbox"), "0");
  EXPECT_EQ(ask("get sms-count sent"), "ERROR");
  EXPECT_EQ(ask("get sms sent"), "/var/Outbox/key.dat");
  // The legacy files: inbox records behind their lengths up to a zero
  // length or the end (one that runs past the end still counts), and the
  // sent count as the first integer of key.dat.
  auto u32 = [](uint32_t v) { std::string b; smsgw::link::append_int(b, v); return b; };
  // In the first file the zero length ends the count at 2, so the record behind it is ignored. In
  // the second, a length of 100 with two bytes left still counts. In the third, the two stray
  // bytes are too few for a length and add nothing.
  const std::pair<std::string, std::string> inbox_files[] = {
      {u32(3) + "abc" + u32(2) + "de" + u32(0) + u32(1) + "x", "2"},
      {u32(3) + "abc" + u32(100) + "de", "2"},
      {u32(3) + "abc" + "\x01\x02", "1"},
  };
  for (const auto& [bytes, count] : inbox_files) {
    ASSERT_TRUE(s.write_file("/var/Inbox/smsinbox.dat", bytes));
    EXPECT_EQ(ask("get sms-count inbox"), count) << count;
  }
  ASSERT_TRUE(s.write_file("/var/Outbox/key.dat", u32(7) + "rest"));
  EXPECT_EQ(ask("get sms-count sent"), "7");
  // A value with all bits set and a file too short to hold an integer are both refused, not
  // answered as a count.
  for (std::string bad : {u32(0xffffffff), std::string("\x07\x00")}) {
    ASSERT_TRUE(s.write_file("/var/Outbox/key.dat", bad));
    EXPECT_EQ(ask("get sms-count sent"), "ERROR");
  }
  EXPECT_EQ(ask("set save"), "SUCCESS");
  EXPECT_EQ(calls(), "save \n") << "no msgcore: no signal, no wait";
  s.remove_file("/var/run/standin-calls.log");
  // Both character sets are marked as factory default, a state the set commands refuse to make.
  // Extended ASCII wins: it is the one recorded for replay and written to the modems.
  ASSERT_TRUE(s.write_file("/var/config/api.conf", "unicode-asdefault=enable\nextascii-asdefault=enable\n"));
  EXPECT_EQ(ask("set factory-defaults"), "SUCCESS");
  EXPECT_FALSE(s.exists("/var/xscale/Images/arrow.png"));
  // The reboot is the last call, so once it is in the log the exact comparison below cannot run
  // too early.
  ASSERT_TRUE(s.wait_for_text_in_file("/var/run/standin-calls.log", "tools.sh reboot\n"));
  EXPECT_EQ(calls(), "defaults_untar \nsave_config \ntools.sh reboot\n");
  EXPECT_EQ(file("/var/config/buildrun"),
            "set sms-settings ext-ascii status enable\nset sms-settings ext-ascii asdefault enable\n");
  // The file of the eighth modem shows that all of an MX-8GSM is covered. The last parameter is 4
  // with Extended ASCII enabled and 0 with it disabled.
  EXPECT_NE(file("/var/config/mdm7_initstrings").find("initstringx=AT+CSMP=1,167,0,4\n"), std::string::npos);
  s.remove_file("/var/run/standin-calls.log");
  ASSERT_TRUE(s.write_file("/var/Inbox/smsinbox.dat", "x"));
  EXPECT_EQ(ask("set factory-sms-reset"), "SUCCESS");
  ASSERT_TRUE(s.wait_for_text_in_file("/var/run/standin-calls.log", "tools.sh reboot\n"));
  // This reset runs "save" where the factory defaults ran "save_config", and it removes the inbox
  // file as well.
  EXPECT_EQ(calls(), "defaults_untar \nsave \ntools.sh reboot\n");
  EXPECT_FALSE(s.exists("/var/Inbox/smsinbox.dat"));
  s.remove_file("/var/run/standin-calls.log");
  EXPECT_EQ(ask("set reset-modem"), "SUCCESS");
  EXPECT_EQ(calls(), "reset-modem \n");
}

TEST_F(Confsh, SavingWaitsForMsgcoreToWriteItsAddressBook) {
  // A msgcore that saves on SIGUSR1 and then removes the flag file.
  s.remove_file("/bin/msgcore");
  // The trap is set before the ready file is written, since an untrapped SIGUSR1 would end the
  // shell. The signal interrupts wait, so the trap runs at once, and the loop then goes back to
  // waiting.
  ASSERT_TRUE(s.write_file("/bin/msgcore",
                           "#!/bin/sh\n"
                           "log=\"$SMSGW_ROOT/var/run/standin-calls.log\"\n"
                           "trap 'echo \"msgcore saved $(cat $SMSGW_ROOT/var/run/save_flag_file)\" >> $log; "
                           "rm -f $SMSGW_ROOT/var/run/save_flag_file' USR1\n"
                           // One child, started before it is ready: a loop of
                           // sleeps would fork a second "msgcore" now and then.
                           "sleep 1000 &\n"
                           "echo ready > $SMSGW_ROOT/var/run/fake-msgcore\n"
                           "while :; do wait; done\n",
                           0755));
  auto& msgcore = s.start("/bin/msgcore");
  ASSERT_TRUE(s.wait_for_file("/var/run/fake-msgcore"));
  start();
  EXPECT_EQ(ask("set save"), "SUCCESS");
  // The flag file holds the process id of msgcore. The order of the lines is the point: the save
  // script may run only after msgcore has written its data.
  EXPECT_EQ(calls(), "msgcore saved " + std::to_string(msgcore.pid()) + "\nsave \n");
  EXPECT_FALSE(s.exists("/var/run/save_flag_file"));
}

TEST_F(Confsh, ClearingAStoreSendsOneDatagram) {
  smsgw::UniqueFd outbox = s.unix_listen("/var/run/SQL_HTML_CM");
  start();
  EXPECT_EQ(ask("set clean-store outbox x alice"), "SUCCESS");
  // The datagram includes the closing NUL: 11 characters and the NUL make 12. The length is given
  // because the constructor would otherwise stop before it.
  EXPECT_EQ(Scenario::receive_text(outbox.get()), std::string("clear alice\0", 12));
  EXPECT_FALSE(s.exists("/var/run/SQL_CMTEMP"));
}

TEST_F(Confsh, NetworkAndAdminLists) {
  start();
  EXPECT_EQ(ask("set wins server 10.0.0.1"), "SUCCESS");
  EXPECT_EQ(ask("set wins server 10.0.0.2"), "SUCCESS");
  EXPECT_EQ(ask("set wins server 10.0.0.3"), "ERROR:More than 2 wins server entries is not allowed");
  EXPECT_EQ(ask("del wins server 10.0.0.9"), "ERROR");
  for (const char* a : {"a@x.org", "b@x.org", "c@x.org"}) EXPECT_EQ(ask(std::string("set admin-email id ") + a), "SUCCESS");
  EXPECT_EQ(ask("set admin-email id d@x.org"), "ERROR: More than 3 email addresses is not allowed");
  EXPECT_EQ(file("/var/config/admin_emailid"), "a@x.org\nb@x.org\nc@x.org\n");
  EXPECT_EQ(ask("set allowed-network 10.0.0.7 255.255.255.255"), "SUCCESS");
  EXPECT_EQ(ask("set allowed-network 10.0.0.0 255.255.255.0"), "SUCCESS");
  EXPECT_EQ(file("/var/config/allowed_networks"), "192.168.1.0 255.255.255.0\n10.0.0.0 255.255.255.0\n");
  EXPECT_EQ(ask("set allowed-network 10.0.0.8 255.255.255.255"), "ERROR:Network already exists");
  // Time settings: a refused offset still lets the other keys be written.
  EXPECT_EQ(ask("set sntp general ntp.example.org 30 IST +5:30 enable +60"), "SUCCESS");
  EXPECT_EQ(ask("set sntp general ntp2.example.org 45 IST ++5:30 enable +121"), "ERROR");
  EXPECT_EQ(ask("get sntp value ntp-server-name"), "ntp2.example.org");
  // "++5:30" was refused, so the offset of the previous request remains, while the server name
  // from the same refused request has been stored.
  EXPECT_EQ(ask("get sntp value time-zone-offset"), "+5:30");
  EXPECT_EQ(ask("get sntp value daylight-saving"), "checked");
  EXPECT_EQ(ask("set sntp status enable"), "SUCCESS");
  EXPECT_EQ(ask("get sntp status"), "checked");
  EXPECT_EQ(ask("set syslog ipsec disable"), "SUCCESS");
  // A disabled setting is answered here with a single space, not with the empty text that other
  // status requests return.
  EXPECT_EQ(ask("get syslog ipsec x"), " ");
  EXPECT_NE(file("/var/config/syslogd.conf").find("pluto *.* disable\n"), std::string::npos);
  EXPECT_EQ(ask("set telnet-dialout port 1 2301"), "SUCCESS");
  EXPECT_NE(file("/var/config/inetd.conf").find("telnet-dialout,2301 stream"), std::string::npos);
  // Dial-out ports are set counting from 1 but read and stored counting from 0, so port 1 is
  // dialout-port0.
  EXPECT_EQ(ask("get telnet-dialout port 0"), "2301");
  EXPECT_NE(file("/var/config/admin_access_ports").find("dialout-port0=2301\n"), std::string::npos);
  EXPECT_EQ(ask("set telnet port 2040 1"), "ERROR:Port already in use by Send API");
  EXPECT_EQ(ask("set telnet port 23"), "ERROR: Insufficient no of arguments");
}

TEST_F(Confsh, WebServerPortRoutesTimeAndVersions) {
  ASSERT_TRUE(s.write_file("/var/config/routes", "static LAN 192.168.1.254\nstatic WAN1 10.0.0.254\n"));
  ASSERT_TRUE(s.write_file("/etc/version", "v1.2-debug\nbuild 7\n"));
  start();
  EXPECT_EQ(ask("get http port"), "80");
  EXPECT_EQ(ask("set http port 23"), "ERROR:Port already in use for admin access (Telnet/Dialout)");
  EXPECT_EQ(ask("set http port 8080"), "SUCCESS");
  EXPECT_EQ(ask("get http port"), "8080");
  EXPECT_NE(file("/var/config/admin_access_ports").find("http-port=8080\n"), std::string::npos);
  EXPECT_NE(file("/var/config/api.conf").find("boa-status=reboot\n"), std::string::npos);
  ASSERT_TRUE(s.wait_for_text_in_file("/var/run/standin-calls.log", "boa_restart 80 8080\n"));
  // Cleared after the restart has been logged, so that the exact list below holds the route calls
  // alone.
  s.remove_file("/var/run/standin-calls.log");
  EXPECT_EQ(ask("set interface-routes LAN 192.168.1.1 255.255.255.0"), "SUCCESS");
  EXPECT_EQ(ask("del interface-routes LAN 192.168.1.1 255.255.255.0"), "SUCCESS");
  // Setting a route first deletes it, so that repeating a set does not add it twice. The gateway
  // comes from the LAN line of the routes file.
  EXPECT_EQ(calls(),
            "route del -host 192.168.1.1 netmask 255.255.255.255 gw 192.168.1.254\n"
            "route add -host 192.168.1.1 netmask 255.255.255.255 gw 192.168.1.254\n"
            "route del -host 192.168.1.1 netmask 255.255.255.255 gw 192.168.1.254\n");
  std::string now = ask("get sntp time");
  // The time has the layout of date: 20 characters up to the zone, "UTC ", a four-digit year and a
  // newline, 29 in all. Only the fixed parts are compared, since the time itself varies.
  EXPECT_EQ(now.size(), 29u) << now;
  EXPECT_EQ(now.substr(20), "UTC " + now.substr(24, 4) + "\n") << now;
  EXPECT_EQ(ask("get version"), "1.0.0");
  EXPECT_EQ(ask("get debugversion"), "");
  // The mere presence of this file, even empty, turns the answer on. It is the first line of
  // /etc/version.
  ASSERT_TRUE(s.write_file("/var/config/debugversion.conf", ""));
  EXPECT_EQ(ask("get debugversion"), "v1.2-debug");
}

TEST_F(Confsh, NetworkToolsAreRunWithCheckedArguments) {
  start();
  EXPECT_EQ(ask("set alias ip eth1 10.1.0.1 255.255.255.0"), "SUCCESS");
  EXPECT_EQ(ask("set alias ip eth1 10.2.0.1 255.255.255.0"), "SUCCESS");
  EXPECT_EQ(file("/var/run/if-aliases"), "# device:index:address:netmask\neth1:0:10.1.0.1:255.255.255.0\neth1:0:10.2.0.1:255.255.255.0\n");
  EXPECT_EQ(ask("del alias ip eth1 10.1.0.1 255.255.255.0"), "SUCCESS");
  EXPECT_EQ(ask("set interface LAN 192.168.5.1 255.255.255.0 192.168.5.254"), "SUCCESS");
  EXPECT_EQ(ask("get interface LAN ipaddress"), "192.168.5.1");
  EXPECT_EQ(ask("get interface default_gw LAN"), "192.168.5.254");
  EXPECT_EQ(ask("set interface WAN1 192.168.5.9 255.255.255.0 NULL"), "ERROR:Network Already Present with same IP and Mask");
  EXPECT_EQ(ask("set auto-reboot NULL"), "SUCCESS");
  EXPECT_EQ(ask("set localhost hostname unit7"), "SUCCESS");
  EXPECT_EQ(ask("get localhost hostname"), "unit7");
  EXPECT_EQ(ask("set ping 10.0.0.1 3 56 LAN"), "SUCCESS");
  // The complete log in order: the gets, the refused WAN1 request and the auto-reboot setting ran
  // nothing. Deleting the first alias takes down eth1:0 and leaves eth1:1 up.
  EXPECT_EQ(calls(),
            "ifconfig eth1:0 10.1.0.1 netmask 255.255.255.0 up\n"
            "ifconfig eth1:1 10.2.0.1 netmask 255.255.255.0 up\n"
            "ifconfig eth1:0 down\n"
            "ifconfig eth0 192.168.5.1 netmask 255.255.255.0 up\n"
            "route add default gw 192.168.5.254\n"
            "hostname unit7\n"
            "tools.sh ping 10.0.0.1 3 56 LAN\n");
  EXPECT_EQ(file("/var/config/allowed_networks"), "192.168.5.0 255.255.255.0\n");
  EXPECT_NE(file("/var/run/networks").find("LANInterface 192.168.5.1 255.255.255.255\n"), std::string::npos);
  // A WAN that takes its address by DHCP is no conflict.
  ASSERT_TRUE(s.write_file("/var/run/networks", "WAN1 10.9.0.0 255.255.255.0\n"));
  EXPECT_EQ(ask("set interface LAN 10.9.0.1 255.255.255.0 NULL"), "ERROR:Network Already Present with same IP and Mask");
  // The request refused above is repeated unchanged, so the DHCP setting of WAN1 alone makes the
  // difference.
  ASSERT_TRUE(s.write_file("/var/config/dhcpcd_conf", "WAN1=enable\nWAN2=disable\n"));
  EXPECT_EQ(ask("set interface LAN 10.9.0.1 255.255.255.0 NULL"), "SUCCESS");
  // The log-full notice restarts the system logger first.
  EXPECT_EQ(ask("set email-notify event Log_File_Full"), "SUCCESS");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/standin-calls.log", "syslogd -n\n"));
  EXPECT_NE(file("/var/config/email_notify").find("Log_File_Full=1\n"), std::string::npos);
}

}  // namespace
