// Whole pages from the web root's templates against a fake unit: golden
// pages (compared as tokens, whitespace free) and what each list tag asks,
// shows and refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "web/pagegen/generate.h"
#include "web/pagegen/tests/fake_unit.h"

namespace pagegen {
namespace {

using test::FakeUnit;

// Compares a page with tests/golden/<name>; PAGEGEN_UPDATE_GOLDEN=1 rewrites
// the golden file instead.
void expect_golden(const std::string& name, const std::string& page) {
  std::string path = std::string(PAGEGEN_GOLDEN_DIR) + "/" + name;
  std::vector<std::string> got = test::tokens(page);
  // In update mode the function returns before any comparison, so such a run proves nothing about
  // the page; the tests have to run again without the variable.
  if (std::getenv("PAGEGEN_UPDATE_GOLDEN")) {
    std::ofstream out(path);
    // One token to a line, which is how the loop with getline below reads them back.
    for (const auto& t : got) out << t << "\n";
    return;
  }
  std::ifstream in(path);
  // A failed ASSERT leaves just this function. The calling test goes on with its own checks.
  ASSERT_TRUE(in) << "no golden file " << path;
  std::vector<std::string> want;
  for (std::string line; std::getline(in, line);) want.push_back(line);
  // The sizes must agree before the loop, which uses one index for both vectors.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << name << " token " << i;
}

// The numbers run through the whole list, not the page: entries(11, 10) gives name11 to name20,
// which is what page two of a list holds.
std::vector<std::vector<std::string>> entries(int first, int count) {
  std::vector<std::vector<std::string>> out;
  for (int i = first; i < first + count; ++i)
    out.push_back({"name" + std::to_string(i), "55500" + std::to_string(i), "d" + std::to_string(i)});
  return out;
}

// Start 11 and a total of 25 make this page 2 of 3, though the listing itself holds ten records.
// The server answers with the path of the listing, not with the listing.
TEST(Pages, AddressBookPageTwoOfThree) {
  FakeUnit u;
  u.write("/var/run/RESPONSE_FILE", test::entry_listing(entries(11, 10), 25));
  // The key has to match the request byte for byte, otherwise the fake answers "ERROR" and the
  // page shows no list.
  u.servers.msgcore_replies["get-sms phone_book 11^|^"] = "/var/run/RESPONSE_FILE";
  std::string page = u.page("smsPhone.html", {"[null]", "11", "5"});
  expect_golden("smsPhone_page2.txt", page);
  // Comparing the whole vector also proves that nothing else was asked, in particular no sort,
  // which the third parameter "1" triggers in the next test and "5" doesn't.
  EXPECT_EQ(u.servers.asked, (std::vector<std::string>{"msgcore: get-sms phone_book 11^|^"}));
}

// In the search parameter *^* stands for a blank, so an*^*na is sent as "an na" and shown that way
// in the search field.
TEST(Pages, AddressBookSearchSortAndRefusals) {
  FakeUnit u;
  u.write("/var/run/RESPONSE_FILE", test::entry_listing(entries(1, 2), 2));
  u.servers.msgcore_replies["get-sms phone_book an na^|^1^|^"] = "/var/run/RESPONSE_FILE";
  u.servers.msgcore_replies["sort-address-book 1^|^"] = "SUCCESS";
  std::string page = u.page("smsPhone.html", {"an*^*na", "1", "1"});
  // The order matters: the listing has to be asked for after the sort, or the page would show the
  // old order.
  EXPECT_EQ(u.servers.asked, (std::vector<std::string>{"msgcore: sort-address-book 1^|^",
                                                       "msgcore: get-sms phone_book an na^|^1^|^"}));
  EXPECT_NE(page.find("value=\"an na\""), std::string::npos);

  // a pending send job: no sorting, the selector alerts instead
  u.servers.asked.clear();
  u.write("/var/run/job_stats_file", "2\n0\n2\n0\n0\n0\n");
  page = u.page("smsPhone.html", {"an*^*na", "1", "1"});
  // One request instead of two, as the sort is left out.
  EXPECT_EQ(u.servers.asked.size(), 1u);
  EXPECT_NE(page.find("Sorting can't be done now"), std::string::npos);

  // a search holding the field separator is never sent
  u.servers.asked.clear();
  page = u.page("smsPhone.html", {"a^|^1^|^", "1", "5"});
  // The search is refused before any request is made, because a separator in it would pass for
  // further fields of the request.
  EXPECT_TRUE(u.servers.asked.empty());
  EXPECT_NE(page.find("Search is Unsuccessful."), std::string::npos);

  // a reply path outside the server's own files is not read
  u.servers.msgcore_replies["get-sms phone_book 1^|^"] = "/etc/passwd";
  page = u.page("smsPhone.html", {"[null]", "1", "5"});
  EXPECT_NE(page.find("Search is Unsuccessful."), std::string::npos);

  // too few parameters: the tag prints nothing
  u.servers.asked.clear();
  page = u.page("smsPhone.html", {"[null]", "1"});
  EXPECT_TRUE(u.servers.asked.empty());
  // The page also stays silent about it: a missing parameter isn't reported as a failed search.
  EXPECT_EQ(page.find("Unsuccessful"), std::string::npos);
}

// These pages ask no server. They read the listing that the last list page left in RESPONSE_FILE,
// so that file must be there first.
TEST(Pages, EntryOfTheLastListing) {
  FakeUnit u;
  u.write("/var/run/RESPONSE_FILE", test::entry_listing(entries(11, 10), 20));
  // The parameter is the number in the whole list. The file starts at entry 11, so entry 20 is its
  // tenth record and entry 13 its third.
  std::string page = u.page("viewDescription.html", {"20"});
  EXPECT_NE(page.find(">name20<"), std::string::npos);
  page = u.page("smsEditno.html", {"13"});
  EXPECT_NE(page.find("value=\"name13\""), std::string::npos);
  EXPECT_NE(page.find("d13</textarea>"), std::string::npos);
  // A negative number gives a page without an entry.
  page = u.page("viewDescription.html", {"-4"});
  EXPECT_EQ(page.find("entry_name"), std::string::npos);
}

// Markup arrives by both ways a sender controls, the message text in the first row and the
// sender's number in the second.
TEST(Pages, InboxShowsHostileTextAsText) {
  FakeUnit u;
  u.write("/var/tmp/inbox_list", test::store_listing({
      {"1", "+4912345", "25/12/31", "23:59:00", "<script>alert('x')</script>", "0", "0"},
      {"1", "<img src=x onerror=alert(1)>", "26/01/02", "08:00:00", "00480069", "0", "2"},
  }));
  // The reply is the count followed by the path of the listing, the form that parse_store_reply
  // reads.
  u.servers.inbox_reply = "2 /var/tmp/inbox_list";
  std::string page = u.page("smsInbox.html", {"1", "2"});
  // The parameters are start and modem, but the request names the modem first: {"1", "2"} is sent
  // as display 2 1.
  EXPECT_EQ(u.servers.asked, (std::vector<std::string>{"inbox: display 2 1"}));
  expect_golden("smsInbox_hostile.txt", page);
  // These checks hold whatever the golden file says, so they still count after it has been
  // rewritten.
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_FALSE(u.exists("/var/tmp/inbox_list"));  // the listing is removed after reading
}

TEST(Pages, InboxBusyEmptyAndBadModem) {
  FakeUnit u;
  // No reply at all is shown as busy, while a count of 0 is shown as an empty inbox, even though
  // the named file doesn't exist.
  u.servers.inbox_reply.reset();
  EXPECT_NE(u.page("smsInbox.html", {"1", "1"}).find("System is busy processing Inbox."), std::string::npos);
  u.servers.inbox_reply = "0 /var/tmp/none";
  EXPECT_NE(u.page("smsInbox.html", {"1", "1"}).find("Inbox is Empty."), std::string::npos);
  // The two pages above have asked the inbox already, so the record must be emptied before it can
  // prove that nothing was asked.
  u.servers.asked.clear();
  u.page("smsInbox.html", {"1", "9"});  // a four-modem unit has no modem 9
  u.page("smsInbox.html", {"1", "x\"><script>"});
  EXPECT_TRUE(u.servers.asked.empty());
  // a reply naming a file outside /var/tmp is not read or removed
  u.write("/var/config/password", "admin:x:\n");
  u.servers.inbox_reply = "1 /var/config/password";
  u.page("smsInbox.html", {"1", "1"});
  EXPECT_TRUE(u.exists("/var/config/password"));
}

// The two blocks keep the units apart: the first unit and its root are gone before the second is
// built.
TEST(Pages, OutboxOfAdministratorAndUser) {
  std::string rows = test::store_listing({{"17", "alice", ",5550100,5550101", "Hello `all`", "2026/12/21:04:00:01", "Local", "0"}});
  {
    FakeUnit u;
    u.write("/var/tmp/out_list", rows);
    u.servers.outbox_reply = "1 /var/tmp/out_list";
    std::string page = u.page("smsSent.html", {"1"});
    // The page counts records from 1, the outbox from 0: start 1 is sent as 0, and start 11 below
    // as 10.
    EXPECT_EQ(u.servers.asked, (std::vector<std::string>{"outbox: display admin 0"}));
    expect_golden("smsSent_admin.txt", page);
  }
  {
    FakeUnit u("MX-4GSM", "alice");
    // Replaces the dd/mm/yyyy that the constructor wrote. The stored value 2026/12/21:04:00:01 is
    // then split into the date 2026-12-21 and the time.
    u.write("/var/config/date_format", "yyyy-mm-dd\n");
    u.write("/var/tmp/out_list", rows);
    u.servers.outbox_reply = "1 /var/tmp/out_list";
    std::string page = u.page("smsSent.html", {"11"});
    EXPECT_EQ(u.servers.asked, (std::vector<std::string>{"outbox: display alice 10"}));
    EXPECT_EQ(page.find(">User<"), std::string::npos);
    EXPECT_NE(page.find("<td>2026-12-21</td><td>04:00:01</td>"), std::string::npos);
    // an administrator page gives a user the way to the access error page
    // and nothing of its own: no list is asked for, no table printed
    u.servers.asked.clear();
    page = u.page("smsGroups.html", {"0", "1"});
    // The 3101 comes from the user_id file that the constructor of FakeUnit writes.
    EXPECT_NE(page.find("location.replace('/accessError.html?3101')"), std::string::npos);
    EXPECT_EQ(page.find("<main"), std::string::npos);
    // The template isn't just cut off at the refusal; the document is still closed properly.
    EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
    EXPECT_TRUE(u.servers.asked.empty());
  }
}

TEST(Pages, GroupsAndMembers) {
  FakeUnit u;
  // Unlike an address listing, a group listing is plain lines with the total last. The second name
  // has a quote and markup in it to show up missing escapes in the golden page.
  u.write("/var/run/RESPONSE_FILE", "friends\nit's <team>\nMAX_ELEMENTS=2\n");
  u.servers.msgcore_replies["get-sms groups 1^|^"] = "/var/run/RESPONSE_FILE";
  std::string page = u.page("smsGroups.html", {"0", "1"});
  expect_golden("smsGroups.txt", page);

  // From here on the root of v is in effect, so pages can no longer be made with u.
  FakeUnit v;
  v.write("/var/run/RESPONSE_FILE", test::entry_listing({{"ann", "111", "x"}}, 1));
  v.servers.msgcore_replies["get-sms group my team^|^1^|^"] = "/var/run/RESPONSE_FILE";
  page = v.page("smsEditgrp.html", {"my*^*team", "1"});
  EXPECT_NE(page.find("value=\"my team\""), std::string::npos);
  EXPECT_NE(page.find(">ann<"), std::string::npos);
  v.servers.asked.clear();
  // As with the search, a group name that holds the separator is never sent.
  v.page("smsEditgrp.html", {"x^|^y", "1"});
  EXPECT_TRUE(v.servers.asked.empty());
}

// The username in the session file decides between the two menus, and the model number decides
// whether there is a modem to choose.
TEST(Pages, MenusBySessionUser) {
  FakeUnit admin;
  std::string page = admin.page("smsSend.html");
  EXPECT_NE(page.find("/header.js"), std::string::npos);
  EXPECT_NE(page.find("/js/smsSend.js"), std::string::npos);
  EXPECT_NE(page.find("helpSmsserv_4"), std::string::npos);
  EXPECT_NE(page.find("<option value=\"0\" selected>ANY</option>"), std::string::npos);
  FakeUnit user("MX-1GSM", "bob");
  page = user.page("smsSend.html");
  EXPECT_NE(page.find("/header_usr.js"), std::string::npos);
  EXPECT_NE(page.find("helpSmsusr_4"), std::string::npos);
  EXPECT_EQ(page.find("sortopt"), std::string::npos);  // one modem: no modem selector
}

// Configuration values are treated as foreign text too. The quote in the second reply would close
// the value attribute if it weren't turned into an entity.
TEST(Pages, GetTagsAskTheConfigurationManagerAndAreEscaped) {
  FakeUnit u;
  u.servers.confsh_replies["get dateformat value"] = "mm/dd/yyyy";
  u.servers.confsh_replies["get spanned-sms"] = "3\"><script>x</script>";
  std::string page = u.page("smsSettings.html");
  EXPECT_NE(page.find("id=\"cur_dateformat\" value=\"mm/dd/yyyy\""), std::string::npos);
  EXPECT_EQ(page.find("<script>x"), std::string::npos);
  EXPECT_NE(page.find("3&quot;&gt;&lt;script&gt;"), std::string::npos);
}

TEST(Pages, MissingTemplateAndTrace) {
  FakeUnit u;
  // The message repeats the name of the template, so the name has to be escaped like any other
  // text.
  EXPECT_EQ(generate_page("/var/xscale/<none>.html", {}, &u.servers), "Unable to open : /var/xscale/&lt;none&gt;.html");
  trace_invocation({"pagegen", "/var/xscale/a.html", "x"});
  // The count covers the program name as well, and each word is followed by a blank, including the
  // last.
  EXPECT_EQ(u.read("/var/run/page_gen_test"), "argc - 3\npagegen /var/xscale/a.html x \n");
}

TEST(Pages, CsvCaptionsAndMarkers) {
  FakeUnit u;
  // The second caption holds a comma inside its quotes and must stay one caption, so the row gives
  // three and not four.
  u.write("/var/run/max_filled_row", "Name,\"Street, No\",\"</script>\"\r\n");
  u.write("/var/run/csv_format", "");
  std::string page = u.page("ieImportfmt.html");
  // The captions go into script strings, where the angle brackets and the slash are written as hex
  // escapes; hp_trg below gets the same caption unescaped.
  EXPECT_NE(page.find("selarr[i++]=\"Name\";\nselarr[i++]=\"Street, No\";\nselarr[i++]=\"\\x3C\\x2Fscript\\x3E\";"),
            std::string::npos);
  EXPECT_NE(page.find("id=\"csvfrmt\" value=\"1\""), std::string::npos);
  // Both files are gone after one page, so a second one couldn't show the same import again.
  EXPECT_FALSE(u.exists("/var/run/max_filled_row"));
  EXPECT_FALSE(u.exists("/var/run/csv_format"));
  EXPECT_EQ(u.read("/var/run/hp_trg"), "target - Name\ntarget - Street, No\ntarget - </script>\n");
}

TEST(Pages, TriggersAndPreconfiguredMessages) {
  FakeUnit u;
  // Inside a field ]|[ separates the parts, so ann]|[111]|[ is a name and its number, while [null]
  // stands for an empty list. The 3 becomes the priority High and the YES the ticked authenticate
  // box.
  std::string rec1 = "^|^enc=0^|^3^|^ALARM^|^<b>fire</b>^|^oncall]|[boss]|[^|^YES^|^ann]|[111]|[^|^";
  std::string rec2 = "^|^enc=4^|^1^|^00480049^|^00410042^|^[null]]|[^|^NO^|^[null]]|[^|^";
  // Each record follows its own length, as in entry_listing, but there is no trailer with a total.
  u.write("/var/config/trigger_broadcast_tmp", std::to_string(rec1.size()) + rec1 + std::to_string(rec2.size()) + rec2);
  u.servers.msgcore_replies["get-sms trigger sms^|^"] = "/var/config/trigger_broadcast_tmp";
  std::string page = u.page("trigSms.html", {"1"});
  expect_golden("trigSms.txt", page);
  page = u.page("trigSmsedit.html", {"1"});
  EXPECT_NE(page.find("<option value=\"ann^|^111^|^\">ann (111)</option>"), std::string::npos);
  EXPECT_NE(page.find("<option value=\"3\" selected>High</option>"), std::string::npos);
  EXPECT_NE(page.find("id=\"authenticate\" checked"), std::string::npos);
  // There are two records, so number 3 gives a page without the form.
  EXPECT_EQ(u.page("trigSmsedit.html", {"3"}).find("id=\"indexno\""), std::string::npos);
}

}  // namespace
}  // namespace pagegen

namespace pagegen {
namespace {

// Page parameters come from the address line: whatever they hold, no page
// echoes them as markup or lets them out of an attribute or a script string.
TEST(Pages, HostileParametersStayInert) {
  const std::vector<std::string> hostile = {"<script>alert(1)</script>", "\"onmouseover=\"alert(1)",
                                            "';alert(1);'", "a^|^b", "</script><b>", "1\" x=\"2"};
  struct PageCase {
    const char* page;
    std::vector<int> slots;  // which parameters take the hostile value
    size_t count;
  } pages[] = {
      {"smsPhone.html", {0, 1}, 3}, {"smsGroups.html", {0, 1}, 2}, {"smsEditgrp.html", {0, 1}, 2},
      {"smsInbox.html", {0, 1}, 2}, {"smsSent.html", {0}, 1},       {"viewPhoneBook.html", {0, 1}, 2},
      {"trigSmsedit.html", {0}, 1}, {"statsSendlog.html", {0}, 1},  {"netCellmodem.html", {0}, 1},
      {"lbdetails.html", {0}, 1},   {"viewGrp.html", {0, 1}, 2},    {"smsEditno.html", {0}, 1},
  };
  // One unit serves all the pages, so asked gathers the requests of the whole run for the check at
  // the end. No replies are prepared, so msgcore answers "ERROR", but pages that read
  // RESPONSE_FILE directly find an entry.
  FakeUnit u;
  u.write("/var/run/RESPONSE_FILE", test::entry_listing({{"n", "1", "d"}}, 1));
  for (const auto& pc : pages) {
    for (const std::string& h : hostile) {
      for (int slot : pc.slots) {
        std::vector<std::string> params(pc.count, "1");
        params[static_cast<size_t>(slot)] = h;
        std::string page = u.page(pc.page, params);
        // Each page is searched for all five patterns, not just for the one that fits the value it
        // was given.
        EXPECT_EQ(page.find("<script>alert"), std::string::npos) << pc.page << " " << h;
        EXPECT_EQ(page.find("\"onmouseover=\""), std::string::npos) << pc.page << " " << h;
        EXPECT_EQ(page.find("';alert(1);'"), std::string::npos) << pc.page << " " << h;
        EXPECT_EQ(page.find("</script><b>"), std::string::npos) << pc.page << " " << h;
        EXPECT_EQ(page.find("x=\"2"), std::string::npos) << pc.page << " " << h;
      }
    }
  }
  // no list request ever carried a separator taken from a parameter into a field
  for (const std::string& asked : u.servers.asked) {
    // Requests may hold separators that the page itself adds, so the search is for the hostile
    // value as a whole.
    if (asked.starts_with("msgcore:")) {
      EXPECT_EQ(asked.find("a^|^b"), std::string::npos) << asked;
    }
  }
}

TEST(Pages, DirectSendGoesThroughTheSessionCheckWithTheRequestsId) {
  // The unit has to come before the setenv, because its constructor clears QUERY_STRING.
  FakeUnit u;
  ::setenv("QUERY_STRING", "4242&/tmp/job-0-0-2", 1);
  // page() puts /var/xscale/ in front, so the path asked for is /var/xscale/../sendmsg.
  std::string out = u.page("../sendmsg", {"/tmp/job-0-0-2"});
  ::unsetenv("QUERY_STRING");
  // The output is what the fake's send_request returns, an empty string.
  EXPECT_EQ(out, "");
  // The id is the part of QUERY_STRING before the ampersand, 4242, and not the 3101 of the unit's
  // user_id file.
  EXPECT_EQ(u.servers.asked, (std::vector<std::string>{"send 4242: send-sms /tmp/job-0-0-2"}));
}

}  // namespace
}  // namespace pagegen
