// The request and reply forms, the shipped grammar against the handler
// table, and serving requests in a scratch root.
#include "confsh/server.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "confsh/cli_file_functions.h"
#include "confsh/handler_table.h"
#include "common-quillon/root_path.h"
#include "confsh/setting_cache.h"

namespace {

namespace fs = std::filesystem;

TEST(RequestForm, TextEndsAtNulOrNewlineWithin1023Bytes) {
  // The explicit length of 10 keeps the NUL and the text after it in the string. Built from the
  // bare literal, the string would end at the NUL and the test would prove nothing.
  EXPECT_EQ(confsh::request_text(std::string("get a\0junk", 10)), "get a");
  EXPECT_EQ(confsh::request_text("set a b\nset c d"), "set a b");
  // Without a NUL or newline the text is cut at 1023 bytes, so the last of the 1024 is dropped.
  EXPECT_EQ(confsh::request_text(std::string(1024, 'x')).size(), 1023u);
}

TEST(ReplyForm, Always1024BytesWithTheResultThenZeros) {
  std::string reply = confsh::build_reply("ERROR");
  ASSERT_EQ(reply.size(), 1024u);
  EXPECT_EQ(reply.substr(0, 6), std::string("ERROR\0", 6));
  // The search starts at index 5, just past the five letters of ERROR, and finding nothing means
  // that the whole rest is zeros.
  EXPECT_EQ(reply.find_first_not_of('\0', 5), std::string::npos);
  // A result of 2000 bytes is cut to 1023, at indexes 0 to 1022, so that index 1023 can still hold
  // the closing zero.
  std::string long_reply = confsh::build_reply(std::string(2000, 'y'));
  ASSERT_EQ(long_reply.size(), 1024u);
  EXPECT_EQ(long_reply[1022], 'y');
  EXPECT_EQ(long_reply[1023], '\0');
}

// Pairs the shipped grammar with the real handler table. Grammar::parse gives the handlers out by
// position, the first pattern line getting the first entry, so the file and the table must keep
// the same order. A file that cannot be opened gives empty text here and no exception.
confsh::Grammar shipped_grammar() {
  std::ifstream in(CONFSH_GRAMMAR_FILE);
  std::stringstream ss;
  ss << in.rdbuf();
  return confsh::Grammar::parse(ss.str(), confsh::handler_table());
}

// Guards the pairing by position. A line added to the grammar without its table entry, or the
// other way round, shifts the handlers after it, and the names compared below no longer agree. A
// new command should get a request here too.
TEST(ShippedGrammar, EveryTableEntryIsReachable) {
  confsh::Grammar g = shipped_grammar();
  ASSERT_FALSE(g.empty());
  struct Case {
    const char* request;
    const char* handler;
  } cases[] = {
      {"get sntp status", "sntp_status"},
      {"set sntp general a 1 UTC +0:00 enable +60", "sntp_general"},
      {"get sntp value time-zone", "sntp_general"},
      {"set sntp dst-rules 1 3 0 2:00 1 10 0 3:00", "sntp_others"},
      {"get sntp time", "sntp_get_time"},
      {"set sntp restart enable", "sntp_restart"},
      {"set pppdbk initstrings 1 a b c d e", "pppdbk_modem_initstrings_handler"},
      {"set pppdbk sim_number 1 123", "pppdbk_sigstrength_cmd_handler"},
      {"set pppdbk signal_strength_cmd 1 AT+CSQ", "pppdbk_sigstrength_cmd_handler"},
      {"edit allowed-network 1.0.0.0 255.0.0.0 2.0.0.0 255.0.0.0", "allowedNetwork_handler"},
      {"set ping h 1 2 3", "ping_handler"},
      {"set traceroute h", "traceroute_handler"},
      {"set reset-modem", "reset_modem"},
      {"get implicit_save_period", "cli_implicit_save_handler"},
      {"get implicit_save status", "cli_implicit_save"},
      {"get sms inbox", "cli_sms_handler"},
      {"get sms-count sent", "cli_sms_count_handler"},
      {"del sms-user bob", "cli_user_handler"},
      {"get interface LAN ipaddress", "interface_ipmask_handler"},
      {"get localhost hostname", "interface_localhost_handler"},
      {"get nameserver dns LAN pri_dns", "interface_nameserver_handler"},
      {"del wins server 1.2.3.4", "interface_wins_server_handler"},
      {"del alias ip eth1 1.2.3.4 255.255.255.0", "interface_alias_handler"},
      {"set default_ip custom 1.2.3.4 255.0.0.0", "default_ip_handler"},
      {"set interface-routes LAN 1.2.3.4 255.0.0.0", "interface_ip_handler"},
      {"get version", "get_version_handler"},
      {"get debugversion", "get_debugversion_handler"},
      {"set save-reboot", "save_config_and_reboot"},
      {"set save", "save_the_config"},
      {"set reboot", "reboot_the_box"},
      {"set factory-defaults", "restore_default_config_and_reboot"},
      {"set factory-sms-reset", "restore_default_sms_config_and_reboot"},
      {"get telnet port 0", "apps_modifyportnumber"},
      {"get http port", "http_modifyportnumber"},
      {"set http-redirect ip 1.2.3.4 80 p", "http_redirect_ip"},
      {"set telnet-dialout port 1 2300", "apps_modifyportnumber"},
      {"get dialout-flow flow0", "telnet_dialout_handler"},
      {"get dialout-auth line", "telnet_auth_fnhandler"},
      {"get http-timeout value", "http_access_timeout_fnhandler"},
      {"set http-tmp-timeout value 5", "http_access_tmp_timeout_fnhandler"},
      {"get admin-from-email id", "http_emailid_fnhandler"},
      {"del admin-network net 10.0.0.0", "admin_access_network_fnhandler"},
      {"set admin password a b", "admin_access_password_fnhandler"},
      {"del admin-email id a@b", "admin_email_fnhandler"},
      {"get admin-smtp server host", "admin_smtp_fnhandler"},
      {"get admin-smtpauth auth status", "admin_smtpauth_fnhandler"},
      {"del email-notify event x", "admin_emailnotify_handler"},
      {"get admin-logo status", "admin_logo_fnhandler"},
      {"get remote-syslog status", "remote_syslog_status"},
      {"set remote-syslog hostip 1.2.3.4", "remote_syslog_hostip"},
      {"set syslog restart x", "system_log_handler"},
      {"get auto-reboot", "auto_reboot_timer"},
      {"get recv-api status", "http_recv_api_host"},
      {"get recv-api hostname", "http_recv_api_host_port"},
      {"get recv-api port", "http_recv_api_host_port"},
      {"get recv-api info protocol", "http_recv_api_info"},
      {"get api tcp-port status", "api_config_tcp"},
      {"get api api-port port", "api_config_http"},
      {"get lb-conf-get master", "lb_get_handler"},
      {"set lb-conf-set master enable", "lb_set_handler"},
      {"get spanned-sms", "spanned_sms_handler"},
      {"set signal_strength_cmd 1 AT+CSQ", "modem_cmd_handler"},
      {"set cell_modem_status 1 enable", "modem_cmd_handler"},
      {"get sms-settings ext-ascii status", "sms_settings_ascii"},
      {"set sms-settings unicode asdefault enable", "sms_settings_unicode"},
      {"set clean-store outbox x all", "clean_outbox"},
      {"set clean-store inbox x all", "clean_inbox"},
      {"get log-modem modemval", "modem_no_handler"},
      {"get dateformat value", "date_format_handler"},
      {"get reregister-timeout", "reregister_timeout_handler"},
      {"get mung-iplus", "mung_iplus_handler"},
      {"get mung-oplus", "mung_oplus_handler"},
      {"get upgrade-stat", "upgrade_stat"},
      {"get user-id", "user_id"},
  };
  for (const auto& c : cases) {
    const confsh::GrammarNode* n = g.match(confsh::split_request_words(c.request, 11));
    // Stops the test on a missing match, since the next line reads through the node.
    ASSERT_NE(n, nullptr) << c.request;
    // The handler is compared by its name in the table and is not called, so requests such as "set
    // reboot" do nothing here.
    EXPECT_STREQ(n->handler->name, c.handler) << c.request;
  }
}

// A scratch root with the shipped grammar and an empty buildrun.
class ServeInRoot : public testing::Test {
 protected:
  // The order matters: the directory must exist before its path goes into SMSGW_ROOT, and the root
  // is reloaded only after the variable is set. Files written or served before that would not
  // belong to the scratch root.
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/confsh-unit-XXXXXX";
    root_ = ::mkdtemp(templ);
    // The last entry creates a tmp directory inside the scratch root, not the system's own.
    for (const char* d : {"/var/config", "/var/run", "/var/tmp", "/tmp"}) fs::create_directories(root_ + d);
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    smsgw::reload_root_for_tests();
    write("/var/config/buildrun", "");
    grammar_ = shipped_grammar();
  }
  // The variable is cleared before the reload, so that later tests in the process do not keep
  // pointing at the directory deleted here.
  void TearDown() override {
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
    fs::remove_all(root_);
  }
  // Adds the scratch root itself, since std::ofstream knows nothing of it. The temporary stream is
  // closed at the end of the statement, so the text is in the file before the next request is
  // served.
  void write(const std::string& path, const std::string& text) { std::ofstream(root_ + path) << text; }
  // Takes the path without the root, as read_whole_file adds it. The marker keeps a missing file
  // apart from an empty one, which the test of refused requests depends on.
  std::string read(const std::string& path) { return confsh::read_whole_file(path).value_or("<missing>"); }
  std::string serve(const std::string& request) { return confsh::serve_request(ctx_, grammar_, request); }

  std::string root_;
  confsh::Grammar grammar_;
  // Shared by the requests of one test. Each test runs on a new fixture object and so starts with
  // a new context.
  confsh::Context ctx_;
};

TEST_F(ServeInRoot, SuccessfulChangesAreRecordedOnceByKey) {
  EXPECT_EQ(serve("set mung-iplus 1"), "SUCCESS");
  // Has the same key as the request before it, so its line replaces that one in buildrun. The get
  // in between leaves no line, and two lines remain after three changes.
  EXPECT_EQ(serve("set mung-iplus 2"), "SUCCESS");
  EXPECT_EQ(serve("get mung-iplus"), "2");
  EXPECT_EQ(serve("set mung-oplus 0"), "SUCCESS");
  EXPECT_EQ(read("/var/config/buildrun"), "set mung-iplus 2\nset mung-oplus 0\n");
  EXPECT_EQ(read("/var/config/mung.conf"), "mung_incoming_sms_plus=2\nmung_outgoing_sms_plus=0\n");
}

TEST_F(ServeInRoot, ChangesWithinTheSameSecondAreSeen) {
  // Rewritten in place with the same size: only the file's times differ,
  // and a file changed so recently is always read again.
  for (const char* value : {"1", "2", "3"}) {
    write("/var/config/mung.conf", std::string("mung_incoming_sms_plus=") + value + "\n");
    EXPECT_EQ(serve("get mung-iplus"), value);
  }
}

TEST_F(ServeInRoot, KeysFromRequestsDoNotGrowTheCacheWithoutBound) {
  // One real key gives the test a value to ask for again after the flood of unknown ones.
  write("/var/config/sntp_config", "time-zone=UTC\n");
  // Entries are only kept for a file that has not changed for a while.
  for (int i = 0; i < 200 && confsh::setting_cache_entries() == 0; ++i) {
    // Asks every 100 ms until an entry is kept, for at most 200 rounds or about 20 seconds.
    serve("get sntp value time-zone");
    ::usleep(100000);
  }
  // Without an entry in the cache, the check against the limit further down would pass on an empty
  // cache and show nothing.
  ASSERT_GT(confsh::setting_cache_entries(), 0u);
  // Three times as many different keys as the limit allows, each absent from the file and answered
  // with an empty value.
  for (int i = 0; i < 3 * static_cast<int>(confsh::kSettingCacheLimit); ++i)
    EXPECT_EQ(serve("get sntp value key" + std::to_string(i)), "");
  EXPECT_LE(confsh::setting_cache_entries(), confsh::kSettingCacheLimit);
  // The real key must still get its right answer, whether or not its entry outlived the others.
  EXPECT_EQ(serve("get sntp value time-zone"), "UTC");
}

TEST_F(ServeInRoot, RefusedRequestsChangeNothing) {
  // The user files exist because a missing one would also be answered with ERROR, and the refusal
  // of "../x" could then come from that.
  write("/var/config/user-sms", "");
  write("/var/config/sms-users", "");
  for (const char* request :
       {"set mung-iplus 1 2 3 4 5 6 7 8 9 10 11", "set nothing here", "", "set spanned-sms 6",
        "set spanned-sms -1", "set reregister-timeout 5;reboot", "set ping a;b 1 2 3",
        "set http-redirect ip 1.2.3.4.5 80 p", "set http-redirect ip 1.2.3.4 99999 p",
        "set sms-user ../x pw Sender"}) {
    std::string reply = serve(request);
    // Handlers refuse in more than one form. rfind with position 0 tests for a prefix, so replies
    // such as "ERROR:Invalid Old Password" count, and the lower-case "error" is compared whole.
    EXPECT_TRUE(reply.rfind("ERROR", 0) == 0 || reply == "error") << request << " -> " << reply;
  }
  EXPECT_EQ(read("/var/config/buildrun"), "");
  // The request with too many words must not even create the settings file.
  EXPECT_EQ(read("/var/config/mung.conf"), "<missing>");
  EXPECT_EQ(read("/var/config/user-sms"), "");
}

TEST_F(ServeInRoot, PasswordsAreStoredHashedAndNeverRecorded) {
  write("/var/config/user-sms", "");
  write("/var/config/sms-users", "");
  // Starts from a plain-text password, so the first change has to pass through the legacy
  // comparison.
  write("/var/config/password", "admin:legacy:\n");
  EXPECT_EQ(serve("set admin password wrong n3w-pass"), "ERROR:Invalid Old Password");
  EXPECT_EQ(serve("set admin password legacy n3w-pass"), "SUCCESS");
  std::string stored = read("/var/config/password");
  // The hash starts with a dollar sign, so this prefix shows that the plain text was replaced.
  EXPECT_EQ(stored.rfind("admin:$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("n3w-pass"), std::string::npos);
  EXPECT_EQ(serve("set admin password legacy x"), "ERROR:Invalid Old Password");
  // Now the old password is checked against a stored hash, the other branch of the comparison.
  EXPECT_EQ(serve("set admin password n3w-pass again"), "SUCCESS");
  EXPECT_EQ(serve("set sms-user bob b0b-pass Sender"), "SUCCESS");
  EXPECT_EQ(read("/var/config/user-sms").find("b0b-pass"), std::string::npos);
  // Three changes succeeded, yet none is recorded, because a recorded command would hold its
  // password in plain text.
  EXPECT_EQ(read("/var/config/buildrun"), "");
}

}  // namespace
