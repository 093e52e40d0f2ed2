/*
 * Checks the text messages around the forwarder by comparing built bytes with literals, then
 * feeding built and hand-written texts to the parsers. Forwarder messages parse into a variant, so
 * each case first asserts success and then picks the expected alternative with std::get, which
 * throws if the parser chose another kind. Data requests and pushed-record notices have parsers of
 * their own, and each of the two refuses the other's text.
 */
#include "common-quillon/link/forwarder_socket.h"

#include <gtest/gtest.h>

namespace smsgw::link {
namespace {

using namespace std::string_literals;

TEST(LinkForwarderMessages, EachSenderBuildsWhatTheForwarderParses) {
  // The s suffix keeps the closing zero byte in the expected string. A plain literal would end
  // before it, as in the set-sms case below, where no zero byte is expected.
  EXPECT_EQ(build_set_sms_timer("60"), "set-sms-timer  60^|^\0"s);
  EXPECT_EQ(build_set_sms("hostname", "push.example"), "set-sms 1 hostname push.example^|^");
  EXPECT_EQ(build_forward_notice("/var/run/inbox_sms_post_1"),
            "post-sms-modem 2 /var/run/inbox_sms_post_1]|[\0"s);

  auto timer = parse_forwarder_message(build_set_sms_timer("60"));
  ASSERT_TRUE(timer) << timer.error();
  EXPECT_EQ(std::get<SetSmsTimer>(*timer).value, "60");

  auto set = parse_forwarder_message(build_set_sms("default_page", "in box.cgi"));
  ASSERT_TRUE(set) << set.error();
  const auto& s = std::get<SetSms>(*set);
  EXPECT_EQ(s.server, "1");
  EXPECT_EQ(s.key, "default_page");
  EXPECT_EQ(s.value, "in box.cgi");  // the value runs to "^|^", blanks and all

  auto notice = parse_forwarder_message(build_forward_notice("/var/run/inbox_sms_post_1"));
  ASSERT_TRUE(notice) << notice.error();
  EXPECT_EQ(std::get<PostSmsModem>(*notice).kind, 2);
  EXPECT_EQ(std::get<PostSmsModem>(*notice).text, "/var/run/inbox_sms_post_1");

  // A record holds "^|^" inside its text, so this message kind ends in "]|[" instead. Ending the
  // text at the first "^|^" would leave only "1:NA".
  auto single = parse_forwarder_message(build_single_record("1:NA^|^S^|^d^|^t^|^x^|^"));
  ASSERT_TRUE(single) << single.error();
  EXPECT_EQ(std::get<PostSmsModem>(*single).kind, 1);
  EXPECT_EQ(std::get<PostSmsModem>(*single).text, "1:NA^|^S^|^d^|^t^|^x^|^");
}

TEST(LinkForwarderMessages, FieldsFollowTheTokenizerRules) {
  // A timer message without a complete field still counts (it stops the timer).
  auto bare = parse_forwarder_message("set-sms-timer 30");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(std::get<SetSmsTimer>(*bare).value);
  // An empty value is a value.
  auto empty = parse_forwarder_message("set-sms 1 hostname ^|^");
  ASSERT_TRUE(empty);
  EXPECT_EQ(std::get<SetSms>(*empty).value, "");
  // Text after the zero byte is not part of the message.
  auto cut = parse_forwarder_message("set-sms-timer  5^|^\0garbage"s);
  ASSERT_TRUE(cut);
  EXPECT_EQ(std::get<SetSmsTimer>(*cut).value, "5");

  // A timer message needs at least a blank after its word: "set-sms-timer 30" passes above, the
  // bare word does not. The other kinds need their end mark too.
  for (std::string bad : {"set-sms-timer"s, "nonsense here"s, "set-sms 1 hostname x"s,
                          "set-sms 1"s, "post-sms-modem 2"s, "post-sms-modem x /p]|["s,
                          "post-sms-modem 2 /var/run/inbox_sms_post_1"s, ""s})
    EXPECT_FALSE(parse_forwarder_message(bad)) << bad;
}

TEST(LinkForwarderMessages, DataRequestsAndPushedRecordsRoundTrip) {
  EXPECT_EQ(build_data_request(0), "req_sms_data 0\0"s);
  EXPECT_EQ(*parse_data_request(build_data_request(60)), 60);
  EXPECT_EQ(*parse_data_request("req_sms_data -5"), 1);  // negative: interval mode
  for (const char* bad : {"req_sms_data", "req_sms_data x", "req_sms_data 5x", "sms_pushed 0 1"})
    EXPECT_FALSE(parse_data_request(bad)) << bad;

  EXPECT_EQ(build_pushed_records({4, 2}), "sms_pushed 4 2\0"s);
  auto pushed = parse_pushed_records(build_pushed_records({4, 2}));
  ASSERT_TRUE(pushed) << pushed.error();
  EXPECT_EQ(pushed->first, 4);
  EXPECT_EQ(pushed->count, 2);
  // The first number may be zero or more, but the count must be at least 1.
  for (const char* bad : {"sms_pushed 4", "sms_pushed 4 0", "sms_pushed -1 2", "sms_pushed a b",
                          "req_sms_data 0"})
    EXPECT_FALSE(parse_pushed_records(bad)) << bad;
}

}  // namespace
}  // namespace smsgw::link
