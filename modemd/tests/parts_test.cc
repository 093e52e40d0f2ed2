// Cutting long texts into numbered parts.
#include <gtest/gtest.h>

#include "modemd/parts.h"

namespace modemd {
namespace {

// These tests pin down how a text is cut into numbered parts and that each part, header included,
// still fits one message. plan_parts turns an encoding and a length into a plan, build_part cuts
// part k, counted from 1, according to that plan, and part_header gives the prefix alone. The same
// plan and text must be used for all parts, or the pieces would not join up. Lengths are counted
// in stored characters, which for encoding 2 are hex digits.
TEST(ModemdParts, SingleMessageLimits) {
  // Each pair sits on both sides of a limit. In 7-bit text two parts carry 2 x (160 - 6) = 308
  // characters, so 309 needs a third. In UCS-2 the header takes 24 of 280 digits, so two parts
  // carry 2 x 256 = 512.
  struct Case {
    int encoding;
    size_t length;
    bool spanned;
    int parts;
  } cases[] = {
      {0, 160, false, 1}, {0, 161, true, 2},  {0, 308, true, 2}, {0, 309, true, 3},
      {1, 140, false, 1}, {1, 141, true, 2},  {2, 280, false, 1}, {2, 300, true, 2},
      {2, 512, true, 2},  {2, 513, true, 3},
  };
  for (const Case& c : cases) {
    PartPlan p = plan_parts(c.encoding, c.length);
    EXPECT_EQ(p.spanned, c.spanned) << c.encoding << "/" << c.length;
    EXPECT_EQ(p.parts, c.parts) << c.encoding << "/" << c.length;
  }
}

TEST(ModemdParts, TextOf161CharactersGoesAsTwoParts) {
  std::string text(161, 'x');
  // Index 154 is the first character of the second part. The mark shows a cut that is off by one,
  // which a text of equal letters would hide.
  text[154] = 'Y';
  PartPlan p = plan_parts(0, text.size());
  EXPECT_EQ(build_part(text, 0, p, 1), "(1of2)" + std::string(154, 'x'));
  EXPECT_EQ(build_part(text, 0, p, 2), "(2of2)Y" + std::string(6, 'x'));
}

TEST(ModemdParts, Ucs2HeadersAreHex) {
  std::string text(300, 'A');
  PartPlan p = plan_parts(2, text.size());
  std::string first = build_part(text, 2, p, 1), second = build_part(text, 2, p, 2);
  EXPECT_EQ(first.substr(0, 24), "00280031006F006600320029");
  EXPECT_EQ(second.substr(0, 24), "00280032006F006600320029");
  // A part holds 256 digits, 64 whole characters, so no character is split between parts.
  EXPECT_EQ(first.size(), 24u + 256u);
  EXPECT_EQ(second.size(), 24u + 44u);
}

TEST(ModemdParts, TenOrMorePartsStillFitOneMessageEach) {
  for (int encoding : {0, 1, 2}) {
    size_t limit = encoding == 0 ? 160 : encoding == 1 ? 140 : 280;
    std::string text(3000, encoding == 2 ? '0' : 'z');
    PartPlan p = plan_parts(encoding, text.size());
    ASSERT_GE(p.parts, 10) << encoding;
    size_t carried = 0;
    for (int k = 1; k <= p.parts; ++k) {
      std::string part = build_part(text, encoding, p, k);
      EXPECT_LE(part.size(), limit) << "encoding " << encoding << " part " << k;
      // Only the text behind each header is counted. The sum must equal the text's length, so no
      // characters are missing or sent twice.
      carried += part.size() - part_header(encoding, k, p.parts).size();
    }
    EXPECT_EQ(carried, text.size()) << encoding;
  }
  EXPECT_EQ(part_header(0, 3, 12), "(3of12)");
  // "(10of12)" has eight characters and takes 32 digits, against 24 for a one-digit count.
  EXPECT_EQ(part_header(2, 10, 12), "0028" "0031" "0030" "006F0066" "0031" "0032" "0029");
}

// The step from nine parts to ten widens every header by two characters:
// at both ends of the ten-part range every part still fits one message and
// the pieces carry the whole text, in order.
TEST(ModemdParts, ExactlyTenPartsInEachEncoding) {
  for (int encoding : {0, 1, 2}) {
    size_t limit = encoding == 0 ? 160 : encoding == 1 ? 140 : 280;
    size_t step = encoding == 2 ? 4 : 1;  // UCS-2 texts are whole characters
    size_t first = 0, last = 0;
    // The search finds the shortest and longest text that need ten parts. Lengths start at step,
    // so 0 can stand for "none found yet".
    for (size_t length = step; length < 4000; length += step) {
      int parts = plan_parts(encoding, length).parts;
      if (parts == 10 && first == 0) first = length;
      if (parts == 10) last = length;
    }
    ASSERT_NE(first, 0u) << encoding;
    // One step outside the range on either side must give 9 and 11, so no count is skipped where
    // the headers grow.
    EXPECT_EQ(plan_parts(encoding, first - step).parts, 9) << encoding;
    EXPECT_EQ(plan_parts(encoding, last + step).parts, 11) << encoding;
    for (size_t length : {first, last}) {
      std::string text;
      // Running digits make a lost, repeated or shifted piece visible, and they are valid hex for
      // encoding 2.
      for (size_t i = 0; i < length; ++i) text += "0123456789ABCDEF"[i % 16];
      PartPlan p = plan_parts(encoding, length);
      std::string joined;
      for (int k = 1; k <= 10; ++k) {
        std::string part = build_part(text, encoding, p, k);
        std::string header = part_header(encoding, k, 10);
        EXPECT_LE(part.size(), limit) << "encoding " << encoding << " part " << k;
        ASSERT_EQ(part.substr(0, header.size()), header);
        joined += part.substr(header.size());
      }
      EXPECT_EQ(joined, text) << "encoding " << encoding << " length " << length;
    }
  }
}

TEST(ModemdParts, MoreThan99PartsAreRefused) {
  // With two-digit counts the header "(10of99)" takes 8 of 160 characters and leaves 152, so 99
  // parts carry 15048. One character more would need a hundredth part, and the plan then has 0
  // parts.
  EXPECT_EQ(plan_parts(0, 99 * 152).parts, 99);
  EXPECT_EQ(plan_parts(0, 99 * 152 + 1).parts, 0);
}

}  // namespace
}  // namespace modemd
