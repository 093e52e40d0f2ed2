// Escaping and request splitting of the control socket.
#include "platform/modemsim/control_protocol.h"

#include <gtest/gtest.h>

using namespace smsgw::modemsim;

// Checks the line format of the control socket in both directions: bytes are escaped so that they
// fit on one line, requests split into words and an optional tail, and report lines give their
// fields back. Malformed escapes must yield nothing rather than a partial result.
TEST(ControlProtocol, EscapingRoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string escaped = escape_bytes(all);
  EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(unescape_bytes(escaped), all);
  EXPECT_EQ(escape_bytes("a\\b\r\n\x1a"), "a\\\\b\\r\\n\\x1A");
  for (const char* bad : {"\\", "\\x", "\\x4", "\\xZZ", "\\q"}) EXPECT_FALSE(unescape_bytes(bad)) << bad;
}

TEST(ControlProtocol, RequestsSplitIntoWordsAndTail) {
  // Only the first " -- " separates the tail, so the second stays in it. The tail's \\r is an
  // escape that turns into a CR, while the final \n merely ends the line.
  auto r = parse_control_request("deliver 0 direct 7bit +4917 ts=26/12/20,10:00:00+04 -- a -- b\\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->words, (std::vector<std::string>{"deliver", "0", "direct", "7bit", "+4917",
                                                "ts=26/12/20,10:00:00+04"}));
  EXPECT_TRUE(r->has_tail);
  EXPECT_EQ(r->tail, "a -- b\r");
  // Starting from word 2, only the ts= word has the key=value form, so the plain words are passed
  // over.
  auto options = parse_options(r->words, 2);
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].second, "26/12/20,10:00:00+04");
  EXPECT_FALSE(parse_control_request("   "));
  EXPECT_FALSE(parse_control_request("inject 0 -- \\x4"));
  // A bare "--" gives an empty tail, which has_tail tells apart from no tail.
  auto bare = parse_control_request("fail 0 1 --");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->has_tail);
  EXPECT_EQ(bare->tail, "");
}

TEST(ControlProtocol, ReportLinesParseBack) {
  std::string line = sent_line("+4917", 8, "ucs2", "HEX", 3, "0048 0069\x1b");
  EXPECT_EQ(line_field(line, "to"), "+4917");
  EXPECT_EQ(line_field(line, "mr"), "3");
  EXPECT_EQ(line_field(line, "text"), "0048 0069\x1b");
  EXPECT_FALSE(line_field(line, "nothing"));
  EXPECT_EQ(encoding_of_dcs(0), "7bit");
  EXPECT_EQ(encoding_of_dcs(4), "8bit");
  // 0x18 is 8 with the bit 0x10 added, and that bit must not change the coding.
  EXPECT_EQ(encoding_of_dcs(0x18), "ucs2");
}
