/*
 * Pins the send-request line and the replies to it in both directions. A request built from fields
 * is compared byte for byte and then parsed back, while hand-written lines show what the parser
 * accepts and refuses. Replies are built, sorted into good, error or refused, and read back into
 * their numbers.
 */
#include "common-quillon/link/slave_request.h"

#include <gtest/gtest.h>

namespace smsgw::link {
namespace {

TEST(SlaveRequest, BuildsTheLineAndReadsItBack) {
  SlaveSendRequest r{"api", "pa ss", 4, 2, 3, {"+4477001", "5550"}, "abcd;1234"};
  std::string line = build_send_request(r);
  EXPECT_EQ(line,
            "/sendmsg?user=api&passwd=pa ss&cat=4&enc=2&priority=3&"
            "to=\"+4477001\",\"5550\"&text=abcd;1234\r\n");
  auto back = parse_send_request(line);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->user, "api");
  EXPECT_EQ(back->password, "pa ss");
  EXPECT_EQ(back->encoding, 2);
  EXPECT_EQ(back->priority, 3);
  EXPECT_EQ(back->numbers, (std::vector<std::string>{"+4477001", "5550"}));
  EXPECT_EQ(back->text, "abcd;1234");
}

// The text is the last field, so an "&" or "to=" inside it is content, and only the closing CR LF
// is taken off.
TEST(SlaveRequest, TheTextRunsToTheLineEndUnencoded) {
  auto r = parse_send_request("/sendmsg?user=u&passwd=p&cat=4&enc=0&priority=2&to=\"1\"&text=a&b=c to=x\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "a&b=c to=x");
}

TEST(SlaveRequest, RefusesMalformedLines) {
  // The first line is no send request; the others each spoil one part of a good line, such as a
  // missing field, unquoted numbers, a comma with no number after it or a "cat" without "=".
  const char* lines[] = {
      "GET / HTTP/1.1\r\n",
      "/sendmsg?user=u&passwd=p&cat=4&enc=0&priority=2&text=hi\r\n",
      "/sendmsg?user=u&passwd=p&cat=4&enc=0&priority=2&to=1,2&text=hi\r\n",
      "/sendmsg?user=u&passwd=p&cat=4&enc=0&priority=2&to=\"1\",&text=hi\r\n",
      "/sendmsg?user=u&passwd=p&cat=4&enc=0&priority=2&to=\"\"&text=hi\r\n",
      "/sendmsg?passwd=p&cat=4&enc=0&priority=2&to=\"1\"&text=hi\r\n",
      "/sendmsg?user=u&passwd=p&cat=4&enc=x&priority=2&to=\"1\"&text=hi\r\n",
      "/sendmsg?user=u&passwd=p&cat=4&priority=2&to=\"1\"&text=hi\r\n",
      "/sendmsg?user=u&passwd=p&cat&enc=0&priority=2&to=\"1\"&text=hi\r\n",
  };
  for (const char* line : lines) EXPECT_FALSE(parse_send_request(line)) << line;
}

TEST(SlaveRequest, TextGroupsOfFour) {
  EXPECT_EQ(group_text("abcd1234"), "abcd;1234");
  EXPECT_EQ(group_text("abcd12"), "abcd;12");
  EXPECT_EQ(group_text(""), "");
  // The 19-character text ends in a group of three, so the round trip covers a partial last group
  // too.
  for (const char* t : {"abcd1234", "abcd12", "0041004200430044004", ""})
    EXPECT_EQ(ungroup_text(group_text(t)), t);
}

TEST(SlaveRequest, LoggedCopyLeavesThePasswordOut) {
  EXPECT_EQ(redact_send_request("/sendmsg?user=u&passwd=s3cret&cat=4&to=\"1\"&text=x"),
            "/sendmsg?user=u&passwd=&cat=4&to=\"1\"&text=x");
  // With no "&" after it, the password runs to the end of the text and must still be dropped.
  EXPECT_EQ(redact_send_request("/sendmsg?user=u&passwd=s3cret"), "/sendmsg?user=u&passwd=");
}

TEST(SlaveRequest, RepliesAreGoodErrorsOrRefusals) {
  EXPECT_EQ(classify_slave_reply(build_slave_reply("OK", 77, 3)), ReplyKind::good);
  EXPECT_EQ(classify_slave_reply(build_slave_error(602, "Parse Error")), ReplyKind::error);
  EXPECT_EQ(classify_slave_reply(build_slave_error(601, "Authentication Failed")),
            ReplyKind::refused);
  auto r = parse_slave_reply("OK 77 3\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->message_id, 77u);
  EXPECT_EQ(r->load, 3);
  // Both numbers must be present and not negative, with nothing after them; 99999999999 is more
  // than 32 bits hold.
  for (const char* bad : {"", "OK 77", "OK 77 3 x", "OK -1 3", "OK 7 -3", "OK 99999999999 1"})
    EXPECT_FALSE(parse_slave_reply(bad)) << bad;
}

}  // namespace
}  // namespace smsgw::link
