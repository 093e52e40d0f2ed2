// The datagram and file formats of inboxd.
#include "inboxd/inbox_requests.h"
#include "inboxd/handed_over.h"
#include "common-quillon/link/forwarder_socket.h"

#include <gtest/gtest.h>

#include "common-quillon/link/msgcore_socket.h"

namespace inboxd {
namespace {

using namespace std::string_literals;

// Checks byte for byte how datagrams, page requests, listing rows, forward records, the old flat
// inbox file and lists of row numbers are parsed or built. Received messages and row lists go both
// ways, so a builder and its parser cannot drift apart unnoticed. The other cases compare against
// literal bytes or expected fields. Literals with the s suffix keep a NUL written inside them,
// which matters wherever a terminator is part of the format.
TEST(InboxReceivedMessage, ParsesTheModemByteAndFields) {
  struct Case {
    std::string datagram;
    int modem_index;
    std::string text;
    int encoding;
  };
  // A byte straight after SMSG gives the modem index, and without one the index is 0. The last
  // case has no closing NUL and must parse as well.
  const Case cases[] = {
      {"SMSG^|^S^|^07/10/25^|^14:30:12^|^Hi^|^0^|^\0"s, 0, "Hi", 0},
      {"SMSG\x03^|^S^|^07/10/25^|^14:30:12^|^it's^|^1^|^\0"s, 3, "it's", 1},
      {"SMSG\x07^|^S^|^07/10/25^|^14:30:12^|^x\x80\xff%\"^|^2^|^"s, 7, "x\x80\xff%\"", 2},
  };
  for (const Case& c : cases) {
    std::string error;
    auto m = parse_received_message(c.datagram, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->modem_index, c.modem_index);
    EXPECT_EQ(m->sender, "S");
    EXPECT_EQ(m->date, "07/10/25");
    EXPECT_EQ(m->time, "14:30:12");
    EXPECT_EQ(m->text, c.text);
    EXPECT_EQ(m->encoding, c.encoding);
    // Rebuilding the datagram from the parsed fields must give the input up to its NUL. The
    // encoding goes back as one character, so 2 becomes '2'.
    EXPECT_EQ(smsgw::link::build_received_sms({m->modem_index, m->sender, m->date, m->time, m->text,
                                               static_cast<char>('0' + m->encoding)}),
              up_to_nul(c.datagram));
  }
}

TEST(InboxReceivedMessage, RefusesShortOrForeignDatagrams) {
  const std::string bad[] = {
      "",
      "SMSG^|^S^|^07/10/25^|^14:30:12^|^Hi^|^",       // five fields
      "SMSG^|^S^|^^|^14:30:12^|^Hi^|^0^|^",           // empty field vanishes
      "SMSG^|^S^|^07/10/25\0^|^14:30:12^|^Hi^|^0^|^"s,  // cut at the terminator
      "SMSG\x09^|^S^|^07/10/25^|^14:30:12^|^Hi^|^0^|^",  // no such modem
      "XXXX^|^S^|^07/10/25^|^14:30:12^|^Hi^|^0^|^",
  };
  for (const std::string& d : bad) {
    std::string error;
    EXPECT_FALSE(parse_received_message(d, &error)) << d;
    EXPECT_FALSE(error.empty());
  }
}

TEST(InboxPageRequest, DisplayAndClear) {
  std::string error;
  auto d = parse_page_request("display 2 11\0"s, &error);
  ASSERT_TRUE(d);
  EXPECT_EQ(std::get<DisplayRequest>(*d).modem, 2);
  EXPECT_EQ(std::get<DisplayRequest>(*d).first, 11);
  auto c = parse_page_request("clear 8", &error);
  ASSERT_TRUE(c);
  EXPECT_EQ(std::get<ClearRequest>(*c).modem, 8);

  // Modem numbers run from 1 to 8 here: "clear 8" passes above, while 0, 9 and -1 are refused. A
  // trailing space is refused too.
  const char* bad[] = {"display x 1", "display 1 y", "display 1", "display 9 1", "clear 1 ",
                       "clear", "clear a", "clear 0", "list 1 1", "display -1 1"};
  for (const char* b : bad) EXPECT_FALSE(parse_page_request(b, &error)) << b;
}

TEST(InboxListingRow, JoinsValuesAndStopsAtNull) {
  // The length prefix counts values and separators: seven one-byte values plus six three-byte
  // separators make 25.
  EXPECT_EQ(build_listing_row({"1"s, "S"s, "d"s, "t"s, "x"s, "0"s, "0"s}),
            host_int32(25) + "1^|^S^|^d^|^t^|^x^|^0^|^0");
  // A null ends the row, so the "t" behind it is dropped and the length is 1 + 3 + 1 = 5.
  EXPECT_EQ(build_listing_row({"1"s, "S"s, std::nullopt, "t"s}), host_int32(5) + "1^|^S");
  EXPECT_EQ(build_listing_reply(25, "/var/tmp/x"), "25 /var/tmp/x\0"s);
}

TEST(InboxForwardRecord, CarriesModemSimAndTerminator) {
  std::string record = smsgw::link::build_forward_file_record(smsgw::link::build_forward_record_text(
      2, forward_sim_text(std::nullopt), "S", "d", "t", "x"));
  // The record's length includes the closing NUL: 23 bytes of text and separators plus one make
  // 24.
  std::string text = "2:NA^|^S^|^d^|^t^|^x^|^\0"s;
  EXPECT_EQ(record, host_int32(static_cast<int32_t>(text.size())) + text);
  EXPECT_EQ(forward_sim_text(" "s), "NA");
  EXPECT_EQ(forward_sim_text(""s), "NA");
  EXPECT_EQ(forward_sim_text("+4912"s), "+4912");
  EXPECT_EQ(smsgw::link::build_forward_notice(kForwardFile),
            "post-sms-modem 2 /var/run/inbox_sms_post_1]|[\0"s);
  // Zero is a valid number here, distinct from the empty result that a malformed request gives.
  EXPECT_EQ(*smsgw::link::parse_data_request("req_sms_data 0\0"s), 0);
  EXPECT_EQ(*smsgw::link::parse_data_request("req_sms_data 60"), 60);
  EXPECT_FALSE(smsgw::link::parse_data_request("req_sms_data x"));
  EXPECT_FALSE(smsgw::link::parse_data_request("post-sms-modem 2"));
}

TEST(InboxFlatFile, ReadsRecordsUntilAZeroLength) {
  auto rec = [](const std::string& r) { return host_int32(static_cast<int32_t>(r.size())) + r; };
  // The two-field record is skipped without ending the file, "two" is accepted without a closing
  // separator, and S3 behind the zero length is not reached.
  std::string file = rec("S1^|^07/01/01^|^10:00:00^|^one^|^") + rec("short^|^x") +
                     rec("S2^|^07/01/02^|^11:00:00^|^two") + host_int32(0) +
                     rec("S3^|^07/01/03^|^12:00:00^|^three^|^");
  auto records = parse_flat_inbox(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].sender, "S1");
  EXPECT_EQ(records[0].text, "one");
  EXPECT_EQ(records[1].text, "two");
  // A length beyond the end ends the file without a crash.
  EXPECT_TRUE(parse_flat_inbox(host_int32(1000) + "S^|^d").empty());
}

TEST(InboxHandedOver, RoundTripsAndRefusesWhatIsNoListOfRows) {
  // The empty list must come back as a present, empty result, not as a refusal. Order and repeated
  // values survive.
  for (const std::vector<int64_t>& rows :
       {std::vector<int64_t>{}, {7}, {-1, 3, 4, -1}, {9223372036854775807}})
    EXPECT_EQ(parse_handed_over(build_handed_over(rows)), rows);
  // Every number needs its own newline, -1 is the lowest accepted value, and twenty nines overflow
  // 64 bits.
  for (const char* bad : {"3", "3\n4", "\n", "-2\n", "x\n", "3 \n", "+3\n", "1\n\n",
                          "99999999999999999999\n"})
    EXPECT_FALSE(parse_handed_over(bad)) << bad;
}

}  // namespace
}  // namespace inboxd
