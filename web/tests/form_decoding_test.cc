// Decoding of posted forms: escapes, limits, repeated fields, refusals.
#include "web/form_decoding.h"

#include <gtest/gtest.h>

namespace web {
namespace {

// Anything but plain digits counts as length 0. A number too large to hold must come out as
// kMaxBodyLength + 1, still over the limit, rather than wrap to a small length that would pass.
TEST(ContentLength, DigitsOnly) {
  struct Case {
    const char* text;
    size_t expected;
  } cases[] = {{nullptr, 0}, {"", 0},     {"12", 12},   {"-5", 0},
               {"12x", 0},   {" 12", 0}, {"007", 7}, {"99999999999999999999", kMaxBodyLength + 1}};
  for (const Case& c : cases) EXPECT_EQ(parse_content_length(c.text), c.expected) << (c.text ? c.text : "null");
}

// The order matters for "%2B": if escapes were decoded before pluses were turned into blanks, the
// escaped pluses would be lost too. The bad escapes cover a missing first digit, a missing second
// one, and a wrong character in either place.
TEST(Unescape, PlusBeforePercentAndBadEscapesRefused) {
  EXPECT_EQ(unescape_form_text("a+b%2B%2b"), "a b++");
  EXPECT_EQ(unescape_form_text("%41%7e%E9"), "A~\xE9");
  for (const char* bad : {"%", "%4", "%G1", "%4g", "ab%"}) EXPECT_FALSE(unescape_form_text(bad)) << bad;
}

TEST(DecodeForm, PairsInPostedOrder) {
  // The body mixes a field without "=", one with an empty name and a trailing "&". The first two
  // count as pairs and the trailing "&" adds none, which makes five.
  DecodedForm f = decode_form("userid=3101&command=get+version&x&=v&command=add-sms%20a*^*b&");
  ASSERT_EQ(f.error, "");
  // Fatal on purpose, since the lines below index the pairs.
  ASSERT_EQ(f.pairs.size(), 5u);
  EXPECT_EQ(f.pairs[1].value, "get version");
  EXPECT_EQ(f.pairs[2].name, "x");
  EXPECT_EQ(f.pairs[2].value, "");
  EXPECT_EQ(f.pairs[3].name, "");
  EXPECT_EQ(f.pairs[4].value, "add-sms a*^*b");
  // "=" inside a value stays.
  EXPECT_EQ(decode_form("a=b=c").pairs[0].value, "b=c");
}

TEST(DecodeForm, RefusedWhole) {
  std::string many;
  for (int i = 0; i < 76; ++i) many += "f" + std::to_string(i) + "=v&";
  // The accepted side of the limit: exactly 75 pairs pass despite the closing "&", while the 76
  // above are one too many.
  std::string seventy_five;
  for (int i = 0; i < 75; ++i) seventy_five += "f=v&";
  EXPECT_EQ(decode_form(seventy_five).error, "");
  // The raw NUL body is built with an explicit length of 5; from the literal alone the string
  // would end at "a=b" and be a valid form.
  struct Case {
    std::string body;
    const char* why;
  } cases[] = {
      {many, "more than 75 pairs"},
      {"a=%zz", "bad escape"},
      {"a=%00b", "escaped NUL"},
      {std::string("a=b\0c", 5), "raw NUL"},
  };
  for (const Case& c : cases) {
    DecodedForm f = decode_form(c.body);
    EXPECT_NE(f.error, "") << c.why;
  }
}

TEST(FormFields, LimitsDefaultsAndLastValueWins) {
  std::string error;
  FormFields f = read_form_fields({}, error);
  EXPECT_EQ(f.userid, 0);
  EXPECT_EQ(f.priority, 2);
  EXPECT_EQ(f.modem, 0);
  EXPECT_EQ(f.target, "");

  // "3101abc" gives 3101 because the number ends at the first other character. Both fields that
  // come twice keep their second value, while the two flags are expected together although only
  // one file name survives as target.
  f = read_form_fields({{"userid", "3101abc"}, {"modem", "3"}, {"PriorityType", "1"},
                        {"modem", "4"}, {"fileName", "smsInbox.html"},
                        {"fileName", "save_restartLoading.html"}, {"userName", "admin"},
                        {"ldipaddr", "1.2.3.4"}},
                       error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(f.userid, 3101);
  EXPECT_EQ(f.modem, 4);
  EXPECT_EQ(f.priority, 1);
  EXPECT_EQ(f.target, "save_restartLoading.html");
  EXPECT_TRUE(f.loading);
  EXPECT_TRUE(f.early_redirect);  // flags accumulate over repeated fields
  EXPECT_EQ(f.user_name, "admin");

  // Each limit is tried from both sides: a value of exactly that many bytes passes and one byte
  // more is refused.
  for (auto [name, limit] : {std::pair{"fileName", kTargetMax}, {"userName", kShortFieldMax},
                             {"password", kShortFieldMax}, {"ipAddress", kShortFieldMax},
                             {"httpPort", kShortFieldMax}, {"ldipaddr", kShortFieldMax}}) {
    // The previous round ended with an error set, which must not be taken for a refusal of the
    // value at the limit.
    error.clear();
    (void)read_form_fields({{name, std::string(limit, 'a')}}, error);
    EXPECT_EQ(error, "") << name;
    (void)read_form_fields({{name, std::string(limit + 1, 'a')}}, error);
    EXPECT_NE(error, "") << name;
  }
}

}  // namespace
}  // namespace web
