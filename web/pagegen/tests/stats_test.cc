// Statistics, logs and the load balancer's table.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common-quillon/link/api_status_file.h"
#include "common-quillon/link/pid_file.h"
#include "web/pagegen/api_log_lines.h"
#include "web/pagegen/tests/fake_unit.h"

namespace pagegen {
namespace {

using test::FakeUnit;

// Joins the encoded records without anything between them, in the order given, as the content of a
// modem driver pid file.
std::string pid_file(const std::vector<std::pair<std::string, pid_t>>& records) {
  std::string out;
  for (const auto& [device, pid] : records) out += smsgw::link::encode_pid_record(device, pid).value();
  return out;
}

// The page counts modems from 1 and the files count from 0. Modem 3 is therefore the device ending
// in c, the file sms_stats_modem2 and the third number of inbox_count.
TEST(Statistics, SignalsTheModemsDriverAndReadsItsFile) {
  FakeUnit u;
  // The page signals just a driver that is running, so the record needs a real process, and the
  // test's own is at hand. Nothing is really signalled: the fake only notes the pid.
  pid_t me = ::getpid();  // a live process that is no zombie
  u.write("/var/run/modemd_pid_file",
          pid_file({{"/dev/ttyMU1a", 1}, {"/dev/ttyMU1b", 2}, {"/dev/ttyMU1c", me}, {"/dev/ttyMU1d", 4}}));
  u.write("/var/run/sms_stats_modem2", "sigVal=5\nsmsCount=12\nsend_rate=3\nrecv_rate=1\nsim_status=Active\n");
  // One binary number for each modem, in the machine's byte order. Only the third isn't zero, so a
  // wrong index would show 0 instead of 7.
  int32_t inbox[4] = {0, 0, 7, 0};
  u.write("/var/run/inbox_count", std::string(reinterpret_cast<char*>(inbox), sizeof inbox));
  // The first number is shown as broadcast triggers, the second as action triggers.
  int32_t trig[2] = {4, 2};
  u.write("/var/run/trig_stat", std::string(reinterpret_cast<char*>(trig), sizeof trig));
  // The last line, 40, is what the page shows as dispatched jobs. With the master disabled in
  // lb_conf below, the distributed jobs come out as 0.
  u.write("/var/run/job_stats_file", "3\n1\n1\n1\n9\n40\n");
  u.write("/var/config/lb_conf", "master disable\n");
  u.write("/var/run/outbox_count", "5\n");
  // The number of configured triggers isn't in a file; the page asks the server for it.
  u.servers.msgcore_replies["get-sms total-entries trigger^|^sms^|^"] = "2";
  std::string page = u.page("statsQuillon.html", {"3"});
  // The other records hold the pids 1, 2 and 4, so picking the wrong device would show here.
  EXPECT_EQ(u.servers.refreshed, (std::vector<int>{me}));

  for (const char* want : {"id=\"stat_signal\">5 (weak signal)<", "id=\"stat_sim\">Active<", "id=\"stat_inbox\">7<",
                           "id=\"stat_sent\">12<", "id=\"stat_trig_configured\">2<", "id=\"stat_trig_broadcast\">4<",
                           "id=\"stat_trig_action\">2<", "id=\"stat_outbox\">5<", "id=\"stat_jobs_distributed\">0<",
                           "id=\"stat_jobs_dispatched\">40<", "<svg id=\"stats_chart\"", "class=\"test\" aria-current=\"page\">Modem3<"})
    EXPECT_NE(page.find(want), std::string::npos) << want;

  // The file now lacks sim_status, which the page shows as an inactive SIM. The signal of 8 must
  // be followed directly by the tag, without the weak signal note that 5 got.
  u.write("/var/run/sms_stats_modem2", "sigVal=8\n");
  page = u.page("statsQuillon.html", {"3"});
  EXPECT_NE(page.find("id=\"stat_signal\">8<"), std::string::npos);
  EXPECT_NE(page.find("Disabled - SIM Inactive"), std::string::npos);
  // a driver that is gone is not signalled; modem 5 does not exist here
  u.servers.refreshed.clear();
  // The record of modem 3 is now the only one and comes first. Its pid, 65000, stands for a driver
  // that has ended, so the test expects no process to run under it.
  u.write("/var/run/modemd_pid_file", pid_file({{"/dev/ttyMU1c", 65000}}));
  u.page("statsQuillon.html", {"3"});
  u.page("statsQuillon.html", {"5"});
  // One check covers both pages above, the one with the ended driver and the one with a modem
  // number beyond this four-modem unit.
  EXPECT_TRUE(u.servers.refreshed.empty());
}

// Here too the parameter counts from 1 and the file name from 0: modem 1 reads modem0_sent.log and
// modem 2 reads modem1_live.log.
TEST(Logs, ModemLogsAndEscaping) {
  FakeUnit u;
  u.write("/var/log/modem0_sent.log", "line one\n<script>alert(1)</script>\n");
  u.write("/var/log/modem1_live.log", "live of modem 2\n");
  std::string page = u.page("statsSendlog.html", {"1"});
  // The line breaks of the log are kept, since the text stands in a PRE element, and just the
  // markup characters are replaced.
  EXPECT_NE(page.find("<PRE id=\"log\">line one\n&lt;script&gt;alert(1)&lt;/script&gt;\n</PRE>"), std::string::npos);
  EXPECT_EQ(u.page("statsSendlog.html", {"9"}).find("<PRE"), std::string::npos);
  EXPECT_NE(u.page("statsLivelog.html", {"2"}).find("live of modem 2"), std::string::npos);
  EXPECT_EQ(u.page("statsLivelog.html", {"3"}).find("<PRE"), std::string::npos);  // no file
}

// Goes through three states in turn: no lb_conf at all, a disabled master, and an enabled one.
// Each write replaces the whole file, so the slave line is gone in the last state.
TEST(LoadBalancer, TableOnlyOnAnEnabledMaster) {
  FakeUnit u;
  std::string page = u.page("lbdetails.html", {"1"});
  EXPECT_NE(page.find("Unable to Determine Master or Slave"), std::string::npos);
  u.write("/var/config/lb_conf", "master disable\nslave1 enable bob secret 10.0.0.2 2040\n");
  page = u.page("lbdetails.html", {"1"});
  EXPECT_NE(page.find("Statistics Not Available As Master is Disabled"), std::string::npos);
  // The form for slave 1 is filled in even while the master is disabled; the statistics are what
  // is held back.
  EXPECT_NE(page.find("id=\"ipaddress\" size=\"16\" value=\"10.0.0.2\""), std::string::npos);
  EXPECT_EQ(page.find("secret"), std::string::npos);  // the stored password never reaches the page
  u.write("/var/config/lb_conf", "master enable\n");
  // Each line becomes one table row with its three words as cells. A state such as Disabled takes
  // the place of the number in the second column.
  u.write("/var/tmp/ld_n_job_stats", "Slave1 3 10\nSlave2 Disabled 0\nSlave3 NA 0\nSlave4 NA 0\n");
  page = u.page("lbdetails.html", {"1"});
  EXPECT_NE(page.find("<td>Slave2</td><td>Disabled</td><td>0</td>"), std::string::npos);
}

// The settings come from two files, the general ones and those of the first server. The other
// values are checked as well, so the missing password can't be put down to an empty page.
TEST(Settings, StoredPasswordsStayOutOfPages) {
  FakeUnit u;
  u.write("/var/config/http_server_conf", "status=enable\nprotocol=HTTP\ntimeout=30\n");
  u.write("/var/config/http_server_conf_1", "hostname=push.example\nport=8080\nauthentication=enable\nusername=u\npassword=hunter2\n");
  std::string page = u.page("smsRecvapi.html");
  EXPECT_EQ(page.find("hunter2"), std::string::npos);
  EXPECT_NE(page.find("id=\"serverStat\" checked"), std::string::npos);
  EXPECT_NE(page.find("id=\"serverhttp\" value=\"HTTP\" checked"), std::string::npos);
  EXPECT_NE(page.find("value=\"push.example\""), std::string::npos);
}

}  // namespace
}  // namespace pagegen

namespace pagegen {
namespace {

namespace link = smsgw::link;

link::ApiStatusRecord api_record(uint32_t id, int status) {
  link::ApiStatusRecord r;
  r.id = id;
  r.status = status;
  // The fields count as in the C struct tm: months from 0 and years from 1900, so mon 0 and year
  // 126 are January 2026. The log prints this time as Fri Jan  2 03:04:05 2026.
  r.time = {.sec = 5, .min = 4, .hour = 3, .mday = 2, .mon = 0, .year = 126, .wday = 5, .yday = 1, .isdst = 0};
  return r;
}

// The third argument of build_api_log picks the lines: false gives the failures, here status 606,
// and true gives the messages that were sent or distributed, here 6, 8 and 0.
TEST(ApiLogs, SentAndFailureLinesWithTheirSlaves) {
  link::ApiStatusRecord one = api_record(12, 6);
  // A message sent to one slave carries the slave's number, address and message id in its own
  // record.
  one.slave_number = 2;
  one.slave_address = {10, 0, 0, 2};
  one.slave_message_id = 77;
  link::ApiStatusRecord many = api_record(13, 8);
  // A message spread over several slaves holds just an index and a count. They have to match the
  // header {5, 3} written to the slave list below, whose three records then belong to message 13.
  many.slave_ids_index = 5;
  many.slave_ids_count = 3;
  // Four bytes stand in front of the first record, so the records don't start at offset 0.
  std::string status = std::string(4, '\0');
  for (const auto& r : {api_record(11, 606), one, many, api_record(14, 0)}) status += link::build_api_status_record(r).value();
  std::string slaves = link::build_slave_message_id_header({5, 3});
  slaves += link::build_slave_message_id_record({13, {10, 0, 0, 2}, 1});
  slaves += link::build_slave_message_id_record({13, {10, 0, 0, 2}, 2});
  slaves += link::build_slave_message_id_record({13, {10, 0, 0, 3}, 9});
  EXPECT_EQ(build_api_log(status, slaves, false, 0),
            "[Fri Jan  2 03:04:05 2026] : [MSG ID] :    11 [STATUS] : Invalid Recipient\n");
  EXPECT_EQ(build_api_log(status, slaves, true, 0),
            "[Fri Jan  2 03:04:05 2026] : [MSG ID] :    12 [STATUS] : Distributed to Slave2 [10.0.0.2(77)]\n"
            "[Fri Jan  2 03:04:05 2026] : [MSG ID] :    13 [STATUS] : Distributed to Slaves 10.0.0.2[1,2] 10.0.0.3[9]\n"
            "[Fri Jan  2 03:04:05 2026] : [MSG ID] :    14 [STATUS] : Done\n");
  // a cut record ends the log; a slave list that the file cannot hold is left out
  EXPECT_EQ(build_api_log(status.substr(0, status.size() - 1), slaves.substr(0, 20), true, 0),
            "[Fri Jan  2 03:04:05 2026] : [MSG ID] :    12 [STATUS] : Distributed to Slave2 [10.0.0.2(77)]\n"
            "[Fri Jan  2 03:04:05 2026] : [MSG ID] :    13 [STATUS] : Distributed to Slaves\n");
}

TEST(ApiLogs, TheLogPageRebuildsItsFile) {
  test::FakeUnit u;
  // As in the test above, four bytes come before the record. Status 601 is a failure, so it
  // belongs in the log that the tag below names.
  std::string status = std::string(4, '\0') + link::build_api_status_record(api_record(3, 601)).value();
  u.write("/var/config/api_stat.st", status);
  // The template is cut down to the one tag, so the page holds the output of that tag and nothing
  // else that could match.
  u.write("/var/xscale/apilog.html", "~webscript logs httpsendfailurelog~\n");
  std::string page = u.page("apilog.html");
  EXPECT_NE(page.find("[STATUS] : Authentication Failed"), std::string::npos);
  // The page has a side effect: the same lines are also written to the file under /var/run.
  EXPECT_NE(u.read("/var/run/http-send-failure-log").find("    3 [STATUS]"), std::string::npos);
}

}  // namespace
}  // namespace pagegen

namespace pagegen {
namespace {

// Makes a page from the given tags alone. Each call overwrites the same template, and a newline at
// the end of tags shows up at the end of the page.
std::string tag_page(test::FakeUnit& u, const std::string& tags) {
  u.write("/var/xscale/tags.html", tags);
  return u.page("tags.html");
}

// The networks file may name more than the unit has. Which entries are listed depends on the
// model: WAN2 needs a second WAN port and WLAN needs wireless.
TEST(NetworkTags, ListsFollowTheUnitRecord) {
  test::FakeUnit u("MX-4GSM-W2-WF");  // two WAN ports, wireless type 1
  u.write("/var/config/networks",
          "LAN 192.168.1.0 255.255.255.0\nWAN2 10.1.0.0 255.255.0.0\nWLAN 10.9.0.0 255.255.255.0\n"
          "office<x> 172.16.0.0 255.255.0.0\nhost1 172.16.0.5 255.255.255.255\n");
  u.write("/var/config/wifi_ap_config", "wifi-ind-subnet=enable\n");
  std::string page = tag_page(u, "~webscript modelno~|~webscript model_info wifi-independant~|~webscript interfacelist~\n");
  // The bars are plain template text between the tags, so the page starts with the WAN count 2 and
  // the independent wireless flag 1.
  EXPECT_TRUE(page.starts_with("2|1|"));
  EXPECT_NE(page.find("<option value=\"ra0\">WLAN</option>"), std::string::npos);
  EXPECT_NE(page.find("<option value=\"eth2\">WAN2</option>"), std::string::npos);
  page = tag_page(u, "~webscript networklist~\n");
  EXPECT_NE(page.find("<option value=\"Any\">Any</option>"), std::string::npos);
  EXPECT_NE(page.find(">office&lt;x&gt;</option>"), std::string::npos);
  EXPECT_NE(page.find(">WLAN<"), std::string::npos);
  page = tag_page(u, "~webscript networklist host~\n");
  EXPECT_EQ(page, "<option value=\"host1\">host1</option>\n\n");
  page = tag_page(u, "~webscript networklist_wointerface~\n");
  // Searching for LAN also finds WLAN, so this one check covers both interface networks.
  EXPECT_EQ(page.find("LAN"), std::string::npos);
  EXPECT_EQ(page.find("host1"), std::string::npos);
  EXPECT_NE(page.find("office"), std::string::npos);

  // This second unit takes over the root, so no page may be made with u after it.
  test::FakeUnit plain("MX-4GSM");  // one WAN, no wireless: neither WAN2 nor WLAN
  plain.write("/var/config/networks", "LAN 1.0.0.0 255.0.0.0\nWAN2 2.0.0.0 255.0.0.0\nWLAN 3.0.0.0 255.0.0.0\n");
  page = tag_page(plain, "~webscript modelno~|~webscript model_info wireless~|~webscript networklist no_any~\n");
  // The whole page is compared: no_any drops the Any entry, and of the three networks in the file
  // just LAN is left.
  EXPECT_EQ(page, "1|0|<option value=\"LAN\">LAN</option>\n\n");
}

TEST(SettingsTags, SelectorsAndVariants) {
  test::FakeUnit u("MX-8GSM");
  // Of the two settings just extendedAscii is enabled, so that is the option selected.
  u.write("/var/config/api.conf", "unicode-status=disable\nextendedAscii-status=enable\n");
  std::string page = tag_page(u, "~webscript disp_encoding_styles~~webscript get_spec_prod_variant~~webscript get_prod_variant~\n");
  EXPECT_NE(page.find("<option value=\"1\" selected>ExtendedASCII</option>"), std::string::npos);
  EXPECT_NE(page.find("getextLink()"), std::string::npos);
  EXPECT_NE(page.find("value=\"MX8\""), std::string::npos);
  EXPECT_NE(page.find("value=\"MX4-8\""), std::string::npos);
  u.write("/var/config/international_dialing", "int-dialing=disable\nmax-digits=12\n");
  page = tag_page(u, "~webscript international-dialing~\n");
  // The box is ticked although the file says int-dialing=disable, so the tick doesn't stand for
  // enabled dialing.
  EXPECT_NE(page.find("id=\"intldial\" onclick=\"enablefld(this)\" checked"), std::string::npos);
  EXPECT_NE(page.find("value=\"12\""), std::string::npos);
  // the export page's flags
  u.write("/var/run/csv_export", "");
  page = tag_page(u, "~webscript get_csv_file_name~~webscript get_csv_file~~webscript get_csv_file_name~\n");
  // The flag is 1 the first time and 0 the second within one page, so a finished export is
  // announced once.
  EXPECT_EQ(page, "csvFileflag = \"1\";\ncsvFileName = \"0\";\ncsvFileflag = \"0\";\ncsvFileName = \"0\";\n\n");
}

}  // namespace
}  // namespace pagegen
