/*
 * Checks the mapping between modem index and command port, and the datagrams sent there. Builder
 * output is fed to parse_command_datagram, and the variant alternative it returns shows how the
 * datagram was recognised. Hand-written and oversized datagrams cover the refusals.
 */
#include "common-quillon/link/command_port.h"

#include <gtest/gtest.h>


namespace smsgw::link {
namespace {

TEST(LinkCommandPort, TableSkips40410) {
  const uint16_t expected[] = {40403, 40404, 40405, 40406, 40407, 40408, 40409, 40411};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(command_port(i), expected[i]);
    EXPECT_EQ(modem_of_command_port(expected[i]), i);
  }
  EXPECT_FALSE(command_port(-1));
  EXPECT_FALSE(command_port(8));
  // 40410 lies between the ports of modems 6 and 7, so plain arithmetic from 40403 would give
  // modem 7 the wrong port.
  EXPECT_FALSE(modem_of_command_port(40410));
}

TEST(LinkCommandPort, FixedFormIsHundredBytes) {
  auto padded = pad_command_datagram(build_reset_command());
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->size(), 100u);
  // The command has 15 characters; the sixteenth byte compared is the first zero of the padding.
  EXPECT_EQ(padded->substr(0, 16), std::string("cmd reset_modem\0", 16));
  EXPECT_FALSE(pad_command_datagram(std::string(100, 'a')));
  EXPECT_TRUE(std::holds_alternative<ResetCommand>(*parse_command_datagram(*padded)));
}

TEST(LinkCommandPort, ParsesEveryDatagram) {
  auto sig = parse_command_datagram(*pad_command_datagram(build_signal_command("AT+CSQ")));
  EXPECT_EQ(std::get<SignalCommand>(*sig).at_command, "AT+CSQ");
  auto dial = parse_command_datagram(build_dialing_limit_command("12"));
  EXPECT_EQ(std::get<DialingLimitCommand>(*dial).digits, "12");
  auto job = parse_command_datagram("api /tmp/f-17-2-3");
  EXPECT_EQ(std::get<JobName>(*job).routing.api_id, 17u);

  // The text holds both the delimiter and a zero byte, 7 bytes in all, so it comes back whole only
  // if the parser goes by the length in the datagram.
  DirectMessage m{9, "+4912345", 1, std::string("a^|^b\0c", 7)};
  std::string datagram = build_direct_message(m);
  // 26 characters reach into the delimiter after the encoding, stopping before its last "^" and
  // the length field.
  EXPECT_EQ(datagram.substr(0, 26), "message 9^|^+4912345^|^1^|");
  auto back = parse_command_datagram(datagram);
  ASSERT_TRUE(back) << back.error();
  const auto& d = std::get<DirectMessage>(*back);
  EXPECT_EQ(d.job_id, 9u);
  EXPECT_EQ(d.number, "+4912345");
  EXPECT_EQ(d.encoding, 1);
  EXPECT_EQ(d.text, m.text);
}

TEST(LinkCommandPort, RefusesBadDatagrams) {
  // Among these are a declared length of 5 with three bytes of text, a job id that is not a
  // number, a message cut off after the encoding, and a path with a blank.
  for (std::string bad : {std::string("cmd explode"),
                          build_signal_command(std::string(52, 'A')),
                          std::string("message 1^|^123^|^0^|^5^|^abc"),
                          std::string("message x^|^123^|^0^|^1^|^a"),
                          std::string("message 1^|^123^|^0"),
                          build_direct_message({1, std::string(52, '1'), 0, "a"}),
                          std::string("/tmp/a b")})
    EXPECT_FALSE(parse_command_datagram(bad)) << bad;
}

}  // namespace
}  // namespace smsgw::link
