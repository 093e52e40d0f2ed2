// Record files, requests, flat files and the stored texts of outboxd.
#include "outboxd/outbox_requests.h"

#include <gtest/gtest.h>

#include "stores/store_text.h"

namespace outboxd {
namespace {

using stores::host_int32;
using namespace std::string_literals;

// The apostrophe in the text comes back as a backtick, and the handler code 3 as Slave3.
TEST(OutboxRecordFile, ParsesEveryFieldAndDropsTheLeadingComma) {
  std::string file = build_record_file(",A,B", 3, 2, 77, "it's", "bob");
  std::string error;
  auto r = parse_record_file(file, &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->numbers, "A,B");
  EXPECT_EQ(r->hdled, "Slave3");
  EXPECT_EQ(r->encoding, 2);
  EXPECT_EQ(r->msgid, 77);
  EXPECT_EQ(r->text, "it`s");
  EXPECT_EQ(r->user, "bob");
}

TEST(OutboxRecordFile, RefusesEveryShortOrDamagedFile) {
  std::string good = build_record_file(",A", 0, 0, 1, "hello", "admin");
  std::string error;
  // Cuts the file to every length from zero to one byte short of whole; none of these may parse.
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_FALSE(parse_record_file(good.substr(0, cut), &error)) << cut;
  // Replaces the leading four-byte integer, first with a negative number and then with 1073741824,
  // and leaves the rest of the file intact.
  EXPECT_FALSE(parse_record_file(host_int32(-5) + good.substr(4), &error));
  EXPECT_FALSE(parse_record_file(host_int32(1 << 30) + good.substr(4), &error));
}

// What a start-up takes as a record msgcore left behind: its name and
// nothing but one whole record.
TEST(OutboxRecordFile, LeftoverRecordsAreKnownByNameAndWholeBytes) {
  // The accepted names are "file" and six letters or digits. The refused ones have five or seven
  // characters there, a dash or a dot, another prefix, or capitals in the prefix.
  for (const char* name : {"fileAb3x9Z", "file000000"}) EXPECT_TRUE(leftover_record_name(name)) << name;
  for (const char* name : {"storeAb3x9Z", "fileAb3x9", "fileAb3x9Zq", "fileAb3-0-2", "fileAb.x9Z",
                           "FILEAb3x9Z", ""})
    EXPECT_FALSE(leftover_record_name(name)) << name;
  std::string good = build_record_file(",A,B", 0, 1, 9, "hi", "admin");
  EXPECT_TRUE(whole_record_file(good));
  // Empty fields are allowed: a record with no numbers, text or user is still whole.
  EXPECT_TRUE(whole_record_file(build_record_file("", 0, 0, 0, "", "")));
  EXPECT_FALSE(whole_record_file(good + "x"));
  EXPECT_FALSE(whole_record_file(good.substr(0, good.size() - 1)));
  // Text is no record: its first four bytes, "2345", give an integer above 800 million in either
  // byte order.
  EXPECT_FALSE(whole_record_file("23456789\n"));
}

TEST(OutboxStoredTexts, HandledByAndDate) {
  // Codes 1 to 4 name one slave and 5 means several. Anything outside 0 to 5, negative numbers
  // included, is Unknown.
  const std::pair<int, const char*> codes[] = {
      {0, "Local"}, {1, "Slave1"}, {4, "Slave4"}, {5, "Multiple Slaves"}, {6, "Unknown"},
      {-1, "Unknown"}};
  for (auto [code, text] : codes) EXPECT_EQ(handled_by_text(code), text);
  std::tm dec31{};
  // A format built on the ISO week's year would print 2030 here, so this date tells the two kinds
  // of year apart.
  dec31.tm_year = 2029 - 1900;  // its ISO week already belongs to 2030
  dec31.tm_mon = 11;
  dec31.tm_mday = 31;
  dec31.tm_hour = 23;
  dec31.tm_min = 5;
  dec31.tm_sec = 9;
  dec31.tm_wday = 1;
  dec31.tm_yday = 364;
  EXPECT_EQ(format_d_time(dec31), "2029/12/31:23:05:09");
}

TEST(OutboxRequest, AddDisplayClear) {
  std::string error;
  // The s suffix keeps the closing NUL in the string. The parser must drop it from the path, and
  // the requests below show that it may also be absent.
  auto a = parse_outbox_request("add /var/tmp/fileAb12\0"s, &error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(std::get<AddRequest>(*a).path, "/var/tmp/fileAb12");
  auto d = parse_outbox_request("display bob 10", &error);
  ASSERT_TRUE(d);
  EXPECT_EQ(std::get<DisplayRequest>(*d).user, "bob");
  EXPECT_EQ(std::get<DisplayRequest>(*d).offset, 10);
  // Everything after "clear " is the user name, so quotes, spaces and semicolons must arrive
  // unchanged.
  auto c = parse_outbox_request("clear o'neil; --", &error);
  ASSERT_TRUE(c);
  EXPECT_EQ(std::get<ClearRequest>(*c).user, "o'neil; --");

  // Covers bad, missing and negative offsets, empty arguments, an unknown verb, and paths that are
  // outside /var/tmp, climb out of it or name only the directory.
  const char* bad[] = {"display bob x", "display bob", "display bob -1", "clear ", "add ",
                       "add /etc/passwd", "add /var/tmp/../config/x", "add /tmp/cfg/x",
                       "add /var/tmp/", "remove x"};
  for (const char* b : bad) EXPECT_FALSE(parse_outbox_request(b, &error)) << b;
}

TEST(OutboxFlatFile, ThreeLayouts) {
  std::string rec = ",A,B,^|^07/10/25^|^14:30:12^|^it's";
  // The length counts the record's text alone, without the id: 5 + 3 + 8 + 3 + 8 + 3 + 4 = 34
  // bytes here.
  std::string with_id = host_int32(static_cast<int32_t>(rec.size())) + host_int32(9) + rec;
  std::string plain = host_int32(static_cast<int32_t>(rec.size())) + rec;
  struct Case {
    std::string file;
    FlatLayout layout;
    int64_t msgid;
  };
  // The header holds 1 although two records follow, and both must be returned. In the third file a
  // closing zero length must not add a record.
  const Case cases[] = {
      {host_int32(1) + with_id + with_id, FlatLayout::kWithHeaderAndIds, 9},
      {plain + plain, FlatLayout::kPlain, 0},
      {with_id + with_id + host_int32(0), FlatLayout::kWithIds, 9},
  };
  for (const Case& c : cases) {
    auto records = parse_flat_outbox(c.file, c.layout, "carol");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].msgid, c.msgid);
    EXPECT_EQ(records[0].user, "carol");
    // Flat files keep the leading comma and lose only the trailing one, unlike record files, where
    // the leading comma goes.
    EXPECT_EQ(records[0].numbers, ",A,B");
    EXPECT_EQ(records[0].d_time, "07/10/25:14:30:12");
    EXPECT_EQ(records[0].text, "it`s");
    EXPECT_EQ(records[0].hdled, "Local");
  }
  // A length of 500 with a single byte behind it yields no record instead of a read past the end.
  EXPECT_TRUE(parse_flat_outbox(host_int32(500) + "x", FlatLayout::kPlain, "a").empty());
}

// Names become part of a path under /var/Outbox, so those containing a slash are left out, as are
// blank lines.
TEST(OutboxUserNames, FirstFieldOfEachLineThatNamesAFile) {
  EXPECT_EQ(parse_user_names("bob^|^x^|^1\ncarol^|^y\n../etc^|^z\na/b^|^q\n\n"),
            (std::vector<std::string>{"bob", "carol"}));
}

}  // namespace
}  // namespace outboxd
