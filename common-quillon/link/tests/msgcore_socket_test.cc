/*
 * Checks the datagrams for msgcore: a received message, the result of an API job and a request for
 * a job. Received messages have two readers. parse_received_sms refuses a datagram with missing
 * fields, while read_received_sms_fields returns whatever it finds. Messages and API results both
 * begin with SMSG, and job requests begin with P_JB.
 */
#include "common-quillon/link/msgcore_socket.h"

#include <gtest/gtest.h>

namespace smsgw::link {
namespace {

TEST(LinkReceivedSms, ModemZeroLeavesTheIndexByteOut) {
  ReceivedSms sms{0, "S", "07/10/25", "14:30:12", "Hi", '0'};
  EXPECT_EQ(build_received_sms(sms), "SMSG^|^S^|^07/10/25^|^14:30:12^|^Hi^|^0^|^");
  sms.modem = 3;
  std::string with_index = build_received_sms(sms);
  // The modem index is one raw byte between the mark and the first separator, not a digit: 4 + 1 +
  // 3 gives the eight bytes compared.
  EXPECT_EQ(with_index.substr(0, 8), std::string("SMSG\x03^|^", 8));

  auto back = parse_received_sms(with_index);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->modem, 3);
  EXPECT_EQ(back->sender, "S");
  EXPECT_EQ(back->date, "07/10/25");
  EXPECT_EQ(back->time, "14:30:12");
  EXPECT_EQ(back->text, "Hi");
  EXPECT_EQ(back->encoding, '0');
  EXPECT_EQ(parse_received_sms(build_received_sms({0, "S", "d", "t", "x", '1'}))->modem, 0);
}

TEST(LinkReceivedSms, RefusesShortOrForeignDatagrams) {
  // The encoding and the text are both missing here, which the strict parser does not accept.
  EXPECT_FALSE(parse_received_sms("SMSG^|^S^|^d^|^t^|^"));
  EXPECT_FALSE(parse_received_sms("P_JB"));
}

// msgcore's trigger processing takes whatever fields there are: missing
// ones are empty, and an empty text moves the encoding into its place.
TEST(LinkReceivedSms, FieldsAreReadFromShortDatagramsToo) {
  struct Case {
    std::string datagram;
    int modem;
    std::string sender, text;
    char encoding;
  } cases[] = {
      {"SMSG\x05^|^S^|^d^|^t^|^x^|^2^|^", 5, "S", "x", '2'},
      {"SMSG^|^S^|^d^|^t^|^^|^0^|^", 0, "S", "0", '\0'},
      {"SMSG^|^S^|^", 0, "S", "", '\0'},
      {"", 0, "", "", '\0'},
  };
  for (const auto& c : cases) {
    // In the second case two separators meet and count as one, so "0" is read as the text and the
    // encoding is left at the zero character.
    ReceivedSms sms = read_received_sms_fields(c.datagram);
    EXPECT_EQ(sms.modem, c.modem) << c.datagram;
    EXPECT_EQ(sms.sender, c.sender) << c.datagram;
    EXPECT_EQ(sms.text, c.text) << c.datagram;
    EXPECT_EQ(sms.encoding, c.encoding) << c.datagram;
  }
}

TEST(LinkApiJobResult, RoundTripAndRefusals) {
  EXPECT_EQ(build_api_job_result(17, 4), "SMSGapi 17 4");
  auto r = parse_api_job_result("SMSGapi 17 4");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->job_id, 17u);
  EXPECT_EQ(r->status, 4);
  // Both numbers are required and must be digits to their end, and "SMSG" without "api" is not a
  // result.
  for (const char* bad : {"SMSGapi", "SMSGapi 17", "SMSGapi x 1", "SMSGapi 1 2x", "SMSG 1 2"})
    EXPECT_FALSE(parse_api_job_result(bad)) << bad;
}

TEST(LinkJobRequest, OneByteAModemAndOneForAnyModem) {
  std::string datagram = build_job_request({true, false, true, true}, true);
  ASSERT_EQ(datagram.size(), 10u);
  EXPECT_EQ(datagram.substr(0, 4), "P_JB");
  auto map = parse_job_request(datagram, 4);
  ASSERT_TRUE(map) << map.error();
  // The bytes are inverted: true is sent as 0 and false as 1. Only the second modem was false, so
  // only index 1 is set; the last entry is the one for any modem.
  EXPECT_EQ(*map, (std::vector<uint8_t>{0, 1, 0, 0, 0}));
  EXPECT_FALSE(parse_job_request(datagram, 8));  // too short for eight modems
  EXPECT_FALSE(parse_job_request("P_J", 1));
  EXPECT_FALSE(parse_job_request("SMSG\x01\x00\x00", 1));
}

}  // namespace
}  // namespace smsgw::link
