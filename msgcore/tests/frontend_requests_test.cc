// The interpreter table against a book in a temporary root: exact replies,
// response-file bytes, and bad requests that change nothing.
#include "msgcore/frontend_requests.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "msgcore/address_book_file.h"
#include "msgcore/files.h"
#include "msgcore/frontend_protocol.h"
#include "common-quillon/root_path.h"

namespace msgcore {
namespace {

// Sends request lines through dispatch_frontend_request to one ServerState and checks the reply,
// the response file and the state left behind. Short answers are the reply itself, while a listing
// is written to the response file and the reply is as a rule that file's path, so the tests ask
// first and read the file afterwards. Each test starts with a fresh state and a fresh temporary
// root, and the requests within a test build on one another. The root is process-wide: it is
// switched before the first request and switched back in TearDown.
struct RequestsTest : ::testing::Test {
  std::string root;
  ServerState s;
  void SetUp() override {
    char pattern[] = "/tmp/msgcore-req-XXXXXX";
    root = ::mkdtemp(pattern);
    for (const char* d : {"/var/AddressBook", "/var/run", "/var/config", "/var/tmp", "/tmp"})
      std::filesystem::create_directories(root + d);
    ::setenv("SMSGW_ROOT", root.c_str(), 1);
    smsgw::reload_root_for_tests();
    // Later checks count on this number: a reset of modem 2 is accepted and one of modem 9
    // refused, and a dialing change queues four commands.
    s.modem_count = 4;
  }
  void TearDown() override {
    std::filesystem::remove_all(root);
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
  }
  std::string ask(std::string_view request) { return dispatch_frontend_request(s, request); }
  std::string response() { return read_whole_file(kResponseFilePath).value_or("<none>"); }
  // Adds p01, p02 and so on with the phone numbers 1, 2 and so on. Only the names are padded with
  // a zero, so name order and number order agree and a page can be checked by its names. A failed
  // ASSERT_EQ leaves just this helper, not the test that called it.
  void add_people(int n) {
    for (int i = 1; i <= n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "p%02d", i);
      ASSERT_EQ(ask(std::string("add-sms phone_book ") + name + "^|^" + std::to_string(i) + "^|^^|^"),
                "SUCCESS");
    }
  }
};

TEST_F(RequestsTest, RepliesOfTheTable) {
  // The rows run in order on one state, so later rows rely on earlier ones. The add of ann with
  // 556 reports the missing group but keeps the entry, which is why total-entries then answers 2
  // and why the later edit of Ann to ann with 556 fails: that entry is taken. A request whose last
  // field lacks its ^|^ is refused as unparsable, while an empty but terminated field, as in the
  // first "del-sms group" row, is looked up and not found.
  struct Case { const char* request; const char* reply; } cases[] = {
      {"save", "Invalid String to Parse"},
      {"frobnicate now", "ERROR"},
      {"get-sms total-entries phone_book^|^", "0"},
      {"get-sms total-entries trigger^|^ctrl_data^|^", "5"},
      {"get-sms total-entries trigger^|^sms^|^", "ERROR"},
      {"get-sms trigger auth-list^|^", "/var/config/authenticate_list_tmp"},
      {"add-sms trigger ctrl_data enc=0^|^x^|^", "ERROR"},
      {"add-sms phone_book Ann^|^555^|^", "Invalid String to Parse"},
      {"add-sms phone_book Ann^|^555^|^friend^|^", "SUCCESS"},
      {"add-sms phone_book ann^|^555^|^again^|^", "ERROR:Duplicates exits already"},
      {"add-sms phone_book ann^|^556^|^^|^nogroup^|^", "ERROR:Group name doesnot exist"},
      {"get-sms total-entries phone_book^|^", "2"},
      {"get-sms phone_number 555^|^", "/var/run/RESPONSE_FILE"},
      {"get-sms phone_number 999^|^", "ERROR"},
      {"add-sms groups Team^|^", "SUCCESS"},
      {"add-sms groups team^|^", "ERROR:Group Already exists with the name"},
      {"add-sms group Team^|^Ann^|^555^|^", "SUCCESS"},
      {"add-sms group Team^|^Ann^|^555^|^", "ERROR:Contact is already in  the group"},
      {"add-sms group Team^|^Ann^|^999^|^", "ERROR"},
      {"add-sms group Nobody^|^Ann^|^555^|^", "ERROR:Group name doesnot exist"},
      {"edit-sms groups Nobody^|^X^|^", "ERROR:Group Doesnot Exist"},
      {"edit-sms phone_book Ann^|^555^|^Ann^|^555^|^new^|^", "SUCCESS"},
      {"edit-sms phone_book Ann^|^555^|^ann^|^556^|^^|^", "ERROR:Edit Failed"},
      {"edit-sms phone_book Nope^|^1^|^X^|^2^|^^|^", "ERROR:Edit Failed"},
      {"edit-sms phone_book Ann^|^555^|^", "ERROR"},
      {"del-sms phone_book Zed^|^1^|^", "ERROR:Element Not Found"},
      {"del-sms group ^|^", "ERROR:Search is Insucessfull"},
      {"del-sms group", "Invalid String to Parse"},
      {"sort-address-book 0^|^", "ERROR"},
      {"sms-modem-reset 9", "ERROR"},
      {"sms-modem-reset 2", "SUCCESS"},
      {"sms-jobs-cancel -1", "ERROR"},
      {"set-sms-http bogus ", "ERROR"},
      {"get-sms international-dialing max-digits^|^", "ERROR"},
      {"send-sms api2 /tmp/x", "OK"},
      {"CSVFILE", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
  // Ann with 555 and ann with 556 are left: the failed edits and the failed delete took nothing
  // away.
  EXPECT_EQ(s.book.size(), 2);
  EXPECT_EQ(s.deferred_commands.size(), 1u);
}

TEST_F(RequestsTest, ListingPagesAndTrailers) {
  add_people(20);
  ASSERT_EQ(ask("get-sms phone_book 11^|^"), kResponseFilePath);
  std::string page = response();
  // The record after the number is 17 characters long: four separators of 3, "p11" and "11". The
  // final 1 is already the first digit of the next record's length, as nothing stands between
  // records.
  EXPECT_EQ(page.substr(0, 20), "17^|^p11^|^11^|^^|^1");
  EXPECT_NE(page.find("p20"), std::string::npos);
  EXPECT_EQ(page.find("p10"), std::string::npos);
  // The trailer is built like a record, with 18 characters after its number, and gives the size of
  // the whole book, not of the page.
  EXPECT_EQ(page.substr(page.size() - 20), "18^|^MAX_ELEMENTS=20");
  // A start of 0 is read as the first entry.
  ASSERT_EQ(ask("get-sms phone_book 0^|^"), kResponseFilePath);
  EXPECT_EQ(response().substr(0, 19), "16^|^p01^|^1^|^^|^1");
  // A start past the last entry, here even too large for an int, is no error: the listing is then
  // the trailer alone.
  ASSERT_EQ(ask("get-sms phone_book 99999999999^|^"), kResponseFilePath);
  EXPECT_EQ(response(), "18^|^MAX_ELEMENTS=20");
}

TEST_F(RequestsTest, PrefixSearchRemembersItsCount) {
  add_people(12);
  ASSERT_EQ(ask("add-sms phone_book q1^|^100^|^^|^"), "SUCCESS");
  // The prefix is matched ignoring case, and its number counts within the matches, not within the
  // book.
  ASSERT_EQ(ask("get-sms phone_book P^|^1^|^"), kResponseFilePath);
  std::string first = response();
  EXPECT_NE(first.find("p10"), std::string::npos);
  EXPECT_EQ(first.find("p11"), std::string::npos);
  // 12 is the number of matches; q1 is in the book but not counted, and the ten records of the
  // page are not the total either.
  EXPECT_EQ(first.substr(first.size() - 20), "18^|^MAX_ELEMENTS=12");
  ASSERT_EQ(ask("get-sms phone_book p^|^11^|^"), kResponseFilePath);
  std::string second = response();
  EXPECT_EQ(second.substr(0, 20), "17^|^p11^|^11^|^^|^1");
  EXPECT_EQ(second.find("q1"), std::string::npos);
  EXPECT_EQ(second.substr(second.size() - 20), "18^|^MAX_ELEMENTS=12");
  // A search without a match has its own message when it starts at 1; a later page of it answers
  // just ERROR.
  EXPECT_EQ(ask("get-sms phone_book z^|^1^|^"), "ERROR:Search is Unsuccesful.");
  EXPECT_EQ(ask("get-sms phone_book z^|^11^|^"), "ERROR");
}

TEST_F(RequestsTest, GroupsListingMembersAndNull) {
  add_people(3);
  for (const char* g : {"b", "A", "c"}) ASSERT_EQ(ask(std::string("add-sms groups ") + g + "^|^"), "SUCCESS");
  ASSERT_EQ(ask("get-sms groups "), kResponseFilePath);
  EXPECT_EQ(response(), "A\nb\nc\nMAX_ELEMENTS=3\n");
  // [null] in place of a member list puts every entry of the book into the new group.
  ASSERT_EQ(ask("add-sms groups all^|^[null]^|^"), "SUCCESS");
  ASSERT_EQ(ask("get-sms group ALL^|^1^|^"), kResponseFilePath);
  EXPECT_EQ(response(), "16^|^p01^|^1^|^^|^16^|^p02^|^2^|^^|^16^|^p03^|^3^|^^|^17^|^MAX_ELEMENTS=3");
  // An unknown group is not refused. The reply is SUCCESS instead of the file's path, and the
  // response file holds a trailer with a count of 0.
  EXPECT_EQ(ask("get-sms group none^|^1^|^"), "SUCCESS");
  EXPECT_EQ(response(), "17^|^MAX_ELEMENTS=0");
  // One request can remove several groups: of b, A, c and all, two remain.
  ASSERT_EQ(ask("del-sms groups A^|^b^|^"), "SUCCESS");
  EXPECT_EQ(s.groups.size(), 2);
  // A group refers to its members by pointer, so deleting an entry must also take it out of the
  // groups that hold it.
  ASSERT_EQ(ask("del-sms phone_book p01^|^1^|^"), "SUCCESS");
  EXPECT_EQ(s.groups.find("all")->members.size(), 2u);
}

// Group names come in blocks of ten: from S to the end of S's block.
TEST_F(RequestsTest, GroupNamesPagePastTheFirstTen) {
  // The padding keeps name order equal to number order; without it g10 would come before g2.
  auto name = [](int i) { return std::string("g") + (i < 10 ? "0" : "") + std::to_string(i); };
  for (int i = 1; i <= 23; ++i) ASSERT_EQ(ask("add-sms groups " + name(i) + "^|^"), "SUCCESS");
  // Builds the expected file: the names of the page, then the count of all 23 groups, with no
  // length prefixes.
  auto names = [&](int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += name(i) + "\n";
    return out + "MAX_ELEMENTS=23\n";
  };
  // In these cases a page ends at the next multiple of ten above its start: 5 stops at 10 and 11
  // at 20, while 20 itself runs on towards 30 and ends at 23, the last group.
  const struct {
    const char* request;
    int from, to;
  } pages[] = {{"get-sms groups ", 1, 10},       {"get-sms groups 1^|^", 1, 10},
               {"get-sms groups 5^|^", 5, 10},   {"get-sms groups 11^|^", 11, 20},
               {"get-sms groups 20^|^", 20, 23}, {"get-sms groups 21^|^", 21, 23}};
  for (const auto& p : pages) {
    ASSERT_EQ(ask(p.request), kResponseFilePath) << p.request;
    EXPECT_EQ(response(), names(p.from, p.to)) << p.request;
  }
  ASSERT_EQ(ask("get-sms groups 31^|^"), kResponseFilePath);
  EXPECT_EQ(response(), "MAX_ELEMENTS=23\n");
}

// A group's members page like the book: ten from the start, to the end.
TEST_F(RequestsTest, GroupMembersPagePastTheFirstTen) {
  add_people(12);
  ASSERT_EQ(ask("add-sms groups all^|^[null]^|^"), "SUCCESS");
  // The start is a position among the members, so with 12 of them a start of 12 gives one record
  // and 13 gives the trailer alone.
  const struct {
    const char* request;
    const char* first;
    size_t records;
  } pages[] = {{"get-sms group all^|^1^|^", "16^|^p01^|^1^|^^|^", 10},
               {"get-sms group all^|^11^|^", "17^|^p11^|^11^|^^|^", 2},
               {"get-sms group all^|^12^|^", "17^|^p12^|^12^|^^|^", 1},
               {"get-sms group all^|^13^|^", "18^|^MAX_ELEMENTS=12", 0}};
  for (const auto& p : pages) {
    ASSERT_EQ(ask(p.request), kResponseFilePath) << p.request;
    std::string listing = response();
    EXPECT_TRUE(listing.starts_with(p.first)) << p.request << ": " << listing;
    EXPECT_TRUE(listing.ends_with("18^|^MAX_ELEMENTS=12")) << p.request;
    size_t records = 0;
    // Each name begins with p and the other fields do not, so "^|^p" occurs once for each record
    // and not in the trailer.
    for (size_t at = listing.find("^|^p"); at != std::string::npos; at = listing.find("^|^p", at + 1))
      ++records;
    EXPECT_EQ(records, p.records) << p.request;
  }
}

TEST_F(RequestsTest, FiftyFirstGroupAndTwentyThousandFirstEntry) {
  for (int i = 0; i < 50; ++i) ASSERT_EQ(ask("add-sms groups g" + std::to_string(i) + "^|^"), "SUCCESS");
  // The group limit has no message of its own, so the reply is the general one for a bad request.
  EXPECT_EQ(ask("add-sms groups extra^|^"), "Invalid String to Parse");
  // A rename adds no group and therefore has to work at the limit; the edit of an entry in the
  // full book below follows the same rule.
  EXPECT_EQ(ask("edit-sms groups g1^|^renamed^|^"), "SUCCESS");
  for (int i = 0; i < kMaxEntries; ++i) ASSERT_TRUE(s.book.add("n", std::to_string(i), "").entry);
  EXPECT_EQ(ask("add-sms phone_book n^|^x^|^^|^"),
            "ERROR:Maximum of 20,000 entries in Address Book has reached");
  EXPECT_EQ(ask("edit-sms phone_book n^|^5^|^m^|^5^|^d^|^"), "SUCCESS");
  EXPECT_EQ(s.book.size(), kMaxEntries);
}

TEST_F(RequestsTest, EditMovesMembershipsAndCaseOnlyRenameWorks) {
  add_people(1);
  ASSERT_EQ(ask("add-sms groups g^|^p01^|^1^|^"), "SUCCESS");
  // Old and new name differ only in case, so the entry matches its own new key. The edit must not
  // take that for a duplicate, and the group must end up with the renamed entry as its one member.
  ASSERT_EQ(ask("edit-sms phone_book p01^|^1^|^P01^|^1^|^d^|^"), "SUCCESS");
  ASSERT_EQ(s.groups.find("g")->members.size(), 1u);
  EXPECT_EQ(s.groups.find("g")->members[0]->name, "P01");
  EXPECT_EQ(s.book.size(), 1);
}

TEST_F(RequestsTest, MalformedRequestsLeaveTheBookUnchanged) {
  add_people(2);
  std::string huge(99999, 'x');
  // The explicit length of 30 keeps the zero byte, at which a C string would end, and stops before
  // the last ^|^, so the description is left without its terminator.
  std::string binary("add-sms phone_book \x01\xff\0x^|^1^|^^|^", 30);
  for (const std::string& r : {huge, "add-sms " + huge, "add-sms phone_book " + huge + "^|^1^|^^|^",
                               binary, std::string("del-sms phone_book p01^|^"),
                               std::string("edit-sms phone_book p01^|^1^|^p02^|^2^|^^|^"),
                               std::string("add-sms phone_book a\nb^|^1^|^^|^"),
                               std::string("sort-address-book 7^|^"), std::string("get-sms "),
                               std::string("add-sms cell_modem_status 99 enable^|^"),
                               std::string("add-sms modem a AT+CSQ b 42"),
                               std::string("sms-modem-reset -99999999999"),
                               std::string("get-sms groups 99999999999^|^"),
                               std::string("add-sms international-dialing max-digits^|^-4^|^")}) {
    std::string reply = ask(r);
    // Just the presence of a reply is checked, as the texts differ; the label is cut to 40
    // characters because some requests are about 100,000 long.
    EXPECT_FALSE(reply.empty()) << r.substr(0, 40);
  }
  EXPECT_EQ(s.book.size(), 2);
  EXPECT_NE(s.book.find("p01", "1"), nullptr);
}

TEST_F(RequestsTest, InternationalDialingRewritesAndNotifiesEveryModem) {
  ASSERT_TRUE(write_file_atomically(kInternationalDialingPath, "int-dialing=enable\nmax-digits=12\n"));
  EXPECT_EQ(ask("get-sms international-dialing dialing^|^"), "checked");
  EXPECT_EQ(ask("get-sms international-dialing max-digits^|^"), "12");
  // Changing one setting rewrites its line and keeps the other. Disabling, below, is the
  // exception: it also sets max-digits to 0.
  EXPECT_EQ(ask("add-sms international-dialing max-digits^|^9^|^"), "SUCCESS");
  EXPECT_EQ(s.international_limit, 9);
  EXPECT_EQ(read_whole_file(kInternationalDialingPath), "int-dialing=enable\nmax-digits=9\n");
  EXPECT_EQ(ask("add-sms international-dialing dialing^|^disable^|^"), "SUCCESS");
  EXPECT_EQ(read_whole_file(kInternationalDialingPath), "int-dialing=disable\nmax-digits=0\n");
  EXPECT_EQ(s.international_limit, 0);
  EXPECT_EQ(ask("get-sms international-dialing dialing^|^"), "");
  // Two accepted changes times four modems make 8; the reads queue nothing.
  EXPECT_EQ(s.deferred_commands.size(), 8u);
  EXPECT_EQ(s.deferred_commands.back().text, "cmd set_international_num_dial 0");
}

}  // namespace
}  // namespace msgcore
