// The send form's text conversions.
#include "web/sms_text.h"

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(SmsText, ConversionsByMode) {
  struct Case {
    const char* text;
    int mode;
    std::string expected;
  } cases[] = {
      {"Hi\r\nthere", 0, "Hi\nthere"},
      {"caf\xE9", 1, "caf\xE9"},
      {"41;42", 2, "00410042"},
      {"41;;42;", 2, "00410042"},  // empty tokens are skipped
      {"4x1;ZZ", 2, "00040000"},   // leading hex digits only
      {"65;66", 3, "00410042"},
      {"A&#1072;&#66;", 4, "004104300042"},  // the shorter reference after the longer
      {"&#;", 4, "00260023003b"},            // no digits: three plain characters
      {"&#12", 4, "002600230031" "0032"},    // no ";": plain characters
      {"\xE9", 5, "00e9"},                   // Latin-1 bytes are their own codes
      {"&#128512;", 4, "d83dde00"},          // beyond 16 bits: a surrogate pair
      {"&#99999999;", 4, "fffd"},
      {"1F600", 2, "f600"},  // hex beyond 16 bits keeps its low 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(prepare_sms_text(c.text, c.mode), c.expected);
  }
}

TEST(SmsText, CounterCountsReferencesOnce) {
  EXPECT_EQ(unicode_counter("A&#1072;&#66;"), 3);
  EXPECT_EQ(unicode_counter("&#;"), 3);
  EXPECT_EQ(unicode_counter("x&#12"), 5);
  EXPECT_EQ(hex_to_ascii("1aF;"), 0x1af);
}

}  // namespace
}  // namespace web
