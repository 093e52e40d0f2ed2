/*
 * Tests the trigger list format from the outside in: framing a file into records, turning record
 * texts into structs and back, and the rules that keep separators out of stored texts. Expected
 * texts are written out literally, so a change made alike in a builder and its parser, which would
 * still round-trip, shows up as a change of the stored format.
 */
#include "common-quillon/link/trigger_file.h"

#include <gtest/gtest.h>

namespace smsgw::link {
namespace {

TEST(LinkTriggerFile, FramingReadsUntilALengthFailsOrIsZero) {
  std::string file = build_trigger_file({"^|^Anna^|^+49^|^", "^|^Bob^|^0170^|^"});
  // Each length counts the separators inside the record: "^|^Anna^|^+49^|^" is 3+4+3+3+3 = 16
  // bytes.
  EXPECT_EQ(file, "16^|^Anna^|^+49^|^16^|^Bob^|^0170^|^");
  auto whole = split_trigger_records(file);
  EXPECT_TRUE(whole.error.empty());
  ASSERT_EQ(whole.records.size(), 2u);
  EXPECT_EQ(whole.records[1], "^|^Bob^|^0170^|^");

  // Records read before a failure stay in the result, so the count and the error are checked
  // apart. Cutting 3 bytes off the 36-byte file leaves 13 of the second record's 16, which gives
  // one record and an error.
  struct Case {
    std::string bytes;
    size_t records;
    bool clean;
  } cases[] = {
      {"", 0, true},
      {file + "0garbage", 2, true},               // a length of 0 ends the file
      {file.substr(0, file.size() - 3), 1, false},  // truncated last record
      {"99999999^|^x^|^", 0, false},              // absurd length
      {"9999999999999999999^|^", 0, false},       // more digits than any length
      {"^|^no length^|^", 0, false},
      {file + "x12", 2, false},
  };
  for (const Case& c : cases) {
    auto got = split_trigger_records(c.bytes);
    EXPECT_EQ(got.records.size(), c.records) << c.bytes;
    EXPECT_EQ(got.error.empty(), c.clean) << c.bytes << ": " << got.error;
  }
}

TEST(LinkTriggerFile, RecordsRoundTripWithTheirFieldsInOrder) {
  BroadcastTrigger b{0, 3, "ALARM", "Fire in hall 2", {"oncall", "chiefs"}, true,
                     {{"Anna", "+4912"}, {"Bob", "0170"}}};
  std::string text = build_broadcast_trigger(b);
  EXPECT_EQ(text,
            "^|^enc=0^|^3^|^ALARM^|^Fire in hall 2^|^oncall]|[chiefs]|[^|^YES^|^"
            "Anna]|[+4912]|[Bob]|[0170]|[^|^");
  auto back = parse_broadcast_trigger(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->groups, b.groups);
  EXPECT_EQ(back->contacts, b.contacts);
  EXPECT_TRUE(back->contacts_only);

  // Empty groups and contacts still hold their places as "[null]]|[", which keeps the record at
  // seven fields.
  BroadcastTrigger open{2, 2, "0041", "0042", {}, false, {}};
  EXPECT_EQ(build_broadcast_trigger(open),
            "^|^enc=2^|^2^|^0041^|^0042^|^[null]]|[^|^NO^|^[null]]|[^|^");

  ActionTrigger a{0, "DEL", "DELENTRY", true};
  EXPECT_EQ(build_action_trigger(a), "^|^enc=0^|^DEL^|^DELENTRY^|^YES^|^");
  EXPECT_EQ(parse_action_trigger(build_action_trigger(a))->action, "DELENTRY");
  PreconfiguredMessage p{1, "Meeting at 9", {}};
  EXPECT_EQ(build_preconfigured_message(p), "^|^enc=1^|^Meeting at 9^|^[null]]|[^|^");
  EXPECT_TRUE(parse_preconfigured_message(build_preconfigured_message(p))->groups.empty());
  EXPECT_EQ(parse_authenticated_sender("^|^Anna^|^+49^|^")->number, "+49");
}

TEST(LinkTriggerFile, OddPrioritiesAndFlagsReadAsTheDefaults) {
  // Priority 7 lies outside 1 to 3 and "maybe" is not "YES"; both fall back without failing the
  // record.
  auto b = parse_broadcast_trigger("^|^enc=0^|^7^|^K^|^M^|^g]|[^|^maybe^|^[null]]|[^|^");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->priority, 2);
  EXPECT_FALSE(b->contacts_only);
}

TEST(LinkTriggerFile, MalformedRecordsAreRefused) {
  for (const char* bad : {
           "enc=0^|^3^|^K^|^M^|^g]|[^|^NO^|^[null]]|[^|^",         // no leading ^|^
           "^|^enc=0^|^3^|^K^|^M^|^g]|[^|^NO^|^[null]]|[",         // last field open
           "^|^enc=0^|^3^|^K^|^M^|^g]|[^|^NO^|^",                  // six fields
           "^|^enc=x^|^3^|^K^|^M^|^g]|[^|^NO^|^[null]]|[^|^",      // encoding
           "^|^enc=^|^3^|^K^|^M^|^g]|[^|^NO^|^[null]]|[^|^",
           "^|^enc=0^|^3^|^K^|^M^|^g]|[^|^YES^|^Anna]|[^|^",      // unpaired contact
       })
    EXPECT_FALSE(parse_broadcast_trigger(bad)) << bad;
  EXPECT_FALSE(parse_action_trigger("^|^enc=0^|^K^|^ADDENTRY^|^"));
  EXPECT_FALSE(parse_authenticated_sender("^|^Anna^|^"));
}

TEST(LinkTriggerFile, SeparatorsCannotHideInTexts) {
  // "x^" passes because the "^|^" written after it is still found in the right place, while
  // "ends^|" would be cut to "ends".
  for (const char* ok : {"plain", "a^b", "a|b", "x^", "]"}) EXPECT_TRUE(fits_item(ok)) << ok;
  for (const char* bad : {"a^|^b", "ends^|", "a]|[b", "ends]|", "[null]"})
    EXPECT_FALSE(fits_item(bad)) << bad;
  // Only list fields are split at "]|[", so a plain field may hold it.
  EXPECT_TRUE(fits_field("a]|[b"));
  EXPECT_FALSE(fits_field("a^|^b"));
}

}  // namespace
}  // namespace smsgw::link
