/*
 * Checks the job file format and the names that carry a job's routing. A file is a 12-byte header
 * (number count, encoding, text length), the text, and then one 50-byte record per number. It can
 * be parsed whole, which refuses a cut record, or head first and then record by record, which
 * tolerates one. The path tests cover two readings of the dashed pieces at the end of a file name:
 * parse_job_routing takes them from the front as id, modem and priority, while parse_job_name
 * takes modem and priority from the end.
 */
#include "common-quillon/link/job_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common-quillon/link/host_bytes.h"

namespace smsgw::link {
namespace {

TEST(LinkJobFile, EncodesHeaderTextAndPaddedNumbers) {
  // The leading 0 is the count member. The encoder ignores it and writes the size of the number
  // list, so 2 is read back at offset 0.
  JobFile job{0, 2, "0048", {"1", "22"}};
  auto bytes = encode_job_file(job);
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_EQ(bytes->size(), 12u + 4 + 100);
  EXPECT_EQ(read_int<uint32_t>(*bytes, 0), 2u);
  EXPECT_EQ(read_int<int32_t>(*bytes, 4), 2);
  EXPECT_EQ(read_int<int32_t>(*bytes, 8), 4);
  EXPECT_EQ(bytes->substr(12, 4), "0048");
  // A short number is filled up to 50 bytes with zeros, which puts the second record at 16 + 50 =
  // 66.
  EXPECT_EQ(bytes->substr(16, 50), std::string("1") + std::string(49, '\0'));
  EXPECT_EQ(bytes->substr(66, 2), "22");

  auto back = parse_job_file(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->count, 2);
  EXPECT_EQ(back->text, "0048");
  EXPECT_EQ(back->numbers, (std::vector<std::string>{"1", "22"}));
}

TEST(LinkJobFile, FiftyCharacterNumberFillsItsRecordAndLongerIsRefused) {
  std::string fifty(50, '9');
  // A number of 50 characters leaves no room for a zero byte, so a reader must stop at the
  // record's end as well as at a zero.
  auto ok = encode_job_file(JobFile{0, 0, "x", {fifty}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(parse_job_file(*ok)->numbers.at(0), fifty);
  EXPECT_FALSE(encode_job_file(JobFile{0, 0, "x", {fifty + "9"}}));
}

TEST(LinkJobFile, ParserRefusesBadInput) {
  std::string good = *encode_job_file(JobFile{0, 0, "hello", {"123"}});
  std::string negative = good;
  // Offset 8 holds the text length. It is signed, so -1 must be refused before it is used as a
  // size.
  write_int<int32_t>(negative, 8, -1);
  std::string too_long = good;
  write_int<int32_t>(too_long, 8, 1000);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, 11)},
      {"negative length", negative},
      {"length past end", too_long},
      {"cut record", good.substr(0, good.size() - 1)},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_job_file(c.bytes)) << c.name;
  // The count field is informative only: numbers run to the end of file.
  std::string wrong_count = good;
  // The header claims seven numbers while the file has one record, and the parser returns one.
  write_int<uint32_t>(wrong_count, 0, 7);
  EXPECT_EQ(parse_job_file(wrong_count)->numbers.size(), 1u);
}

// A driver walks the records from an offset and stops where no whole one
// is left, so a file cut inside its last record still sends the others.
TEST(LinkJobFile, HeadAndRecordsReadOneByOneStopAtACutRecord) {
  std::string good = *encode_job_file(JobFile{0, 1, "hello", {"123", "456"}});
  // The whole file is 12 + 5 + 2 * 50 = 117 bytes. Without its last byte the second record, at 67,
  // would need to reach 117 but only 116 bytes are there.
  std::string cut = good.substr(0, good.size() - 1);
  auto head = parse_job_head(cut);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->encoding, 1);
  EXPECT_EQ(head->text, "hello");
  EXPECT_TRUE(head->numbers.empty());
  size_t at = first_number_offset(*head);
  EXPECT_EQ(at, 17u);
  EXPECT_EQ(number_record_at(cut, at), "123");
  EXPECT_EQ(number_record_at(cut, at + kNumberRecordSize), std::nullopt);
  EXPECT_EQ(number_record_at(good, at + kNumberRecordSize), "456");
  EXPECT_EQ(number_record_at(good, at + 2 * kNumberRecordSize), std::nullopt);
  // npos + 50 wraps round to 49 in size_t, so a plain sum compared with the file size would accept
  // this offset.
  EXPECT_EQ(number_record_at(good, std::string::npos), std::nullopt);
  // The text "hello" ends at byte 17, so 16 bytes do not hold a complete head.
  EXPECT_FALSE(parse_job_head(good.substr(0, 16)));
}

TEST(LinkJobPath, BuildsBothForms) {
  EXPECT_EQ(build_web_job_path("/tmp/fileAb12", 3, 2), "/tmp/fileAb12-3-2");
  // The id comes before modem and priority. 4000000000 does not fit a signed 32-bit integer, so it
  // must be handled as unsigned throughout.
  EXPECT_EQ(build_api_job_path("/tmp/fileAb12", 4000000000u, 0, 3), "/tmp/fileAb12-4000000000-0-3");
}

TEST(LinkJobPath, RoutingOfSubmittedFiles) {
  struct Case {
    const char* path;
    uint32_t id;
    int modem, priority;
  } cases[] = {
      {"/tmp/fileX-17-2-3", 17, 2, 3},
      {"/tmp/fileX-0-0-1", 0, 0, 1},
      {"/tmp/fileX", 0, 0, 2},
      {"/tmp/fileX-5", 5, 0, 2},
      {"/tmp/fileX-5-8", 5, 8, 2},
      {"/tmp/fileX-5-9-7", 5, 0, 2},   // out of range keeps the defaults
      {"/tmp/fileX-a-b-c", 0, 0, 2},
      {"/var/tmp/dir-with-dash/fileX-1-1-1", 1, 1, 1},  // only the name counts
  };
  for (const auto& c : cases) {
    // A missing, non-numeric or out-of-range piece falls back on its own: "-5-9-7" keeps id 5,
    // while modem 9 becomes 0 and priority 7 becomes 2. Modem 8 is still accepted.
    auto r = parse_job_routing(c.path);
    EXPECT_EQ(r.api_id, c.id) << c.path;
    EXPECT_EQ(r.modem, c.modem) << c.path;
    EXPECT_EQ(r.priority, c.priority) << c.path;
  }
}

TEST(LinkJobName, ReadsModemAndPriorityFromTheLastPieces) {
  struct Case {
    const char* text;
    bool api;
    const char* path;
    uint32_t id;
    int modem, priority;
  } cases[] = {
      {"/tmp/fileX-3-1", false, "/tmp/fileX-3-1", 0, 3, 1},
      {"api /tmp/fileX-17-2-3", true, "/tmp/fileX-17-2-3", 17, 2, 3},
      {"/tmp/fileX-0-5-2", false, "/tmp/fileX-0-5-2", 0, 5, 2},  // broadcast job path
      {"/tmp/fileX", false, "/tmp/fileX", 0, 0, 2},
  };
  for (const auto& c : cases) {
    // The id is taken only with the "api " prefix. "/tmp/fileX-3-1" is therefore modem 3 with
    // priority 1 here, though parse_job_routing would read its 3 as the id.
    auto n = parse_job_name(c.text);
    ASSERT_TRUE(n) << c.text << ": " << n.error();
    EXPECT_EQ(n->api, c.api) << c.text;
    EXPECT_EQ(n->path, c.path) << c.text;
    EXPECT_EQ(n->routing.api_id, c.id) << c.text;
    EXPECT_EQ(n->routing.modem, c.modem) << c.text;
    EXPECT_EQ(n->routing.priority, c.priority) << c.text;
    EXPECT_EQ(build_job_name(n->api, n->path), c.text);
  }
  // Blanks and control characters are refused anywhere in the path, and so is this 52-character
  // path.
  for (std::string bad : {std::string(), std::string("api "), std::string("/tmp/a b"),
                          "/tmp/" + std::string(47, 'x'), std::string("/tmp/a-1-2\n/etc/x"),
                          std::string("/tmp/a\r-1-2"), std::string("/tmp/a\x7f")})
    EXPECT_FALSE(parse_job_name(bad)) << bad;
}

TEST(LinkJobName, JobFilesLieInTheTemporaryDirectoriesOnly) {
  for (const char* path : {"/tmp/fileX-3-1", "/var/tmp/fileX-17-2-3", "/tmp/sub/fileX"})
    EXPECT_TRUE(is_job_file_path(path)) << path;
  // The directory must match up to its slash, so "/tmpx" fails, and any ".." piece is refused even
  // where the path begins with a permitted directory.
  for (const char* path : {"/etc/passwd", "/var/config/x-1-2", "/tmp/../etc/x-1-2", "/tmp/..",
                           "tmp/x-1-2", "/tmpx/a-1-2", "", "/var/tmp/a/../../x"})
    EXPECT_FALSE(is_job_file_path(path)) << path;
}

}  // namespace
}  // namespace smsgw::link
