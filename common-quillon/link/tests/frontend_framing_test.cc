// Length headers, request datagrams and replies of the front-end requests.
#include "common-quillon/link/frontend_framing.h"

#include <gtest/gtest.h>

namespace smsgw::link {
namespace {

TEST(LengthHeader, ReadsLeadingDigitsAndRefusesTheRest) {
  // The explicit length 6 keeps the zero padding, which a plain literal would lose. Five digits
  // pass and six are refused, as is a length of zero. Digits count up to the first other
  // character, so "7abc" gives 7.
  struct Case { std::string header; std::optional<size_t> length; } cases[] = {
      {std::string("12\0\0\0\0", 6), 12}, {"42", 42}, {"99999", 99999}, {"999999", std::nullopt},
      {"0", std::nullopt}, {"", std::nullopt}, {"x12", std::nullopt}, {"7abc", 7},
      {std::string("\xff\x01", 2), std::nullopt}};
  for (const auto& c : cases) {
    auto parsed = parse_length_header(c.header);
    EXPECT_EQ(parsed.has_value(), c.length.has_value()) << c.header;
    // EXPECT_EQ does not end the test, so both optionals are checked again before they are
    // dereferenced.
    if (parsed && c.length) {
      EXPECT_EQ(*parsed, *c.length) << c.header;
    } else if (!parsed) {
      EXPECT_FALSE(parsed.error().empty()) << c.header;
    }
  }
  EXPECT_EQ(build_length_header(37), std::string("37\0\0\0\0", 6));
  EXPECT_EQ(build_length_header(37, HeaderPadding::kBareDigits), "37");
}

// Both header forms a client may send read back as the length of the text;
// texts the server would drop are not framed.
TEST(FramedRequest, HeadersOfBothFormsAnnounceTheTextAndUnsendableTextsAreRefused) {
  // The padded header is six bytes and the bare one only as long as its digits, yet one parser
  // must read both.
  for (auto padding : {HeaderPadding::kPadded, HeaderPadding::kBareDigits}) {
    auto request = build_request("get-sms total-entries groups^|^", padding);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "get-sms total-entries groups^|^");
    auto length = parse_length_header(request->header);
    ASSERT_TRUE(length);
    EXPECT_EQ(*length, request->text.size());
  }
  // The limit itself is still sendable; one byte more is not.
  EXPECT_TRUE(build_request(std::string(kMaxRequestLength, 'x')));
  EXPECT_FALSE(build_request(std::string(kMaxRequestLength + 1, 'x')));
  EXPECT_FALSE(build_request(""));
}

TEST(Reply, ServerCutsToItsBufferAndClientReadsUpToAZeroByte) {
  EXPECT_EQ(build_reply("OK"), "OK");
  EXPECT_EQ(build_reply(""), "");
  // A reply keeps at most one byte less than the buffer size. The 700 bytes must stay above that
  // limit for the cut to show.
  EXPECT_EQ(build_reply(std::string(700, 'r')), std::string(kReplyBufferSize - 1, 'r'));
  EXPECT_EQ(parse_reply("/var/run/RESPONSE_FILE"), "/var/run/RESPONSE_FILE");
  EXPECT_EQ(parse_reply(std::string("OK\0junk", 7)), "OK");
  // The client's limit is a separate constant from the server's.
  EXPECT_EQ(parse_reply(std::string(2000, 'r')), std::string(kReplyReceiveSize - 1, 'r'));
}

}  // namespace
}  // namespace smsgw::link
