/*
 * Checks the forward file from both sides: records are built, joined into a file, split again and
 * parsed into fields. Splitting relies on the length before each record, while parsing relies on
 * the delimiters inside it, so damage to each is tested separately.
 */
#include "common-quillon/link/forward_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace smsgw::link {
namespace {

using namespace std::string_literals;

// Copies the length in the host's byte order, which lets the tests forge prefixes that the builder
// would not write.
std::string length_bytes(uint32_t length) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &length, 4);
  return out;
}

TEST(LinkForwardFile, RecordsAsInboxdWritesThem) {
  std::string text = build_forward_record_text(2, "NA", "+4917012345", "26/12/21", "10:00:01", "Hi");
  EXPECT_EQ(text, "2:NA^|^+4917012345^|^26/12/21^|^10:00:01^|^Hi^|^");
  std::string bytes = build_forward_file_record(text);
  // The length counts the closing zero byte, hence size + 1. The s suffix keeps that byte; a plain
  // "\0" literal would append nothing.
  EXPECT_EQ(bytes, length_bytes(text.size() + 1) + text + "\0"s);

  std::string file = bytes + build_forward_file_record("second");
  auto records = split_forward_file(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], text);
  EXPECT_EQ(records[1], "second");

  auto record = parse_forward_record(records[0]);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->modem, "2:NA");
  EXPECT_EQ(record->sender, "+4917012345");
  EXPECT_EQ(record->date, "26/12/21");
  EXPECT_EQ(record->time, "10:00:01");
  EXPECT_EQ(record->text, "Hi");
}

TEST(LinkForwardFile, DamagedFilesEndWhereTheyStopMakingSense) {
  std::string one = build_forward_file_record("a^|^b^|^c^|^d^|^e^|^");
  // A bad length stops the split but keeps the records before it, which is why the three cases
  // with a bad length after a whole record expect 1. The intact record behind a zero or all-ones
  // length is not reached. A missing closing zero byte does not cost the record: length 2 with
  // "ab" still counts.
  struct Case {
    const char* what;
    std::string bytes;
    size_t records;
  } cases[] = {
      {"empty file", "", 0},
      {"length cut short", one.substr(0, 3), 0},
      {"text cut short", one.substr(0, one.size() - 1), 0},
      {"length zero ends the file", one + length_bytes(0) + one, 1},
      {"length all ones ends the file", one + length_bytes(0xFFFFFFFFu) + one, 1},
      {"absurd length", one + length_bytes(1u << 30) + "xy", 1},
      {"record without its zero byte", one + length_bytes(2) + "ab", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(split_forward_file(c.bytes).size(), c.records) << c.what;
}

TEST(LinkForwardFile, RecordsNeedFiveDelimitedFields) {
  EXPECT_FALSE(parse_forward_record("a^|^b^|^c^|^d^|^e"));  // last field without delimiter
  EXPECT_FALSE(parse_forward_record(""));
  // A text holding the delimiter ends at it; the rest is not a field.
  auto r = parse_forward_record("1:NA^|^S^|^d^|^t^|^one^|^two^|^");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "one");
  // Two delimiters in a row make an empty field, which is accepted; only a missing delimiter makes
  // the record fail.
  auto empty = parse_forward_record("1:NA^|^^|^d^|^t^|^^|^");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sender, "");
  EXPECT_EQ(empty->text, "");
}

}  // namespace
}  // namespace smsgw::link
