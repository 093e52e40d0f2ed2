// Tokens and the response-file formats.
#include "msgcore/frontend_protocol.h"

#include <gtest/gtest.h>

namespace msgcore {
namespace {

// Checks request tokenizing, number reading and the rendered formats against literal strings. Each
// token taken moves the tokenizer past that token's terminator; a missing terminator gives nullopt
// and leaves the position alone, which is why rest() still returns "tail". keyword() ends at a
// blank or at ^|^, whichever comes first.
TEST(Tokenizer, TokensEndAtTheirTerminatorsAndMissingOnesAreNotTaken) {
  Tokenizer t("get-sms total-entries trigger^|^sms^|^tail");
  EXPECT_EQ(t.word(), "get-sms");
  EXPECT_EQ(t.keyword(), "total-entries");
  EXPECT_EQ(t.keyword(), "trigger");
  EXPECT_EQ(t.field(), "sms");
  EXPECT_EQ(t.field(), std::nullopt);
  EXPECT_EQ(t.rest(), "tail");
  Tokenizer empty_fields("^|^^|^x");
  EXPECT_EQ(empty_fields.field(), "");
  EXPECT_EQ(empty_fields.field(), "");
  EXPECT_EQ(empty_fields.word(), std::nullopt);
  Tokenizer keyword_blank_first("phone_book 1^|^");
  EXPECT_EQ(keyword_blank_first.keyword(), "phone_book");
  EXPECT_EQ(keyword_blank_first.field(), "1");
}

TEST(RequestNumber, ReadsAsAtoiWithClamping) {
  EXPECT_EQ(parse_request_number("11"), 11);
  EXPECT_EQ(parse_request_number(" -3x"), -3);
  EXPECT_EQ(parse_request_number("abc"), 0);
  EXPECT_EQ(parse_request_number("99999999999999"), 2147483647);
}

TEST(ResponseFormats, ByteForByte) {
  // The leading number counts the characters after it: four separators of 3 plus fields of 3, 3
  // and 6 make 24.
  EXPECT_EQ(render_entry_record("Ann", "555", "friend"), "24^|^Ann^|^555^|^friend^|^");
  EXPECT_EQ(render_listing_trailer(3), "17^|^MAX_ELEMENTS=3");
  EXPECT_EQ(render_group_listing({"A", "b"}, 2), "A\nb\nMAX_ELEMENTS=2\n");
  EXPECT_EQ(render_number_lookup_line("Ann", "555", ""), "Ann^|^555^|^^|^\n");
  EXPECT_EQ(render_name_lookup_line("Ann", "555", "d"), "555^|^Ann^|^d^|^\n");
  // Records follow one another by length alone; a length of 0 ends the list, so "rest" is dropped.
  auto records = split_length_prefixed_records("5^|^a^3xyz0rest");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "^|^a^");
  EXPECT_EQ(records[1], "xyz");
}

}  // namespace
}  // namespace msgcore
