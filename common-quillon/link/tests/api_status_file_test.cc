/*
 * Pins down the byte layout of the API status record and of the slave message id header and
 * record, then the offset arithmetic and the dotted IPv4 text. Records are built from structs,
 * inspected byte by byte with read_int, and parsed back, so a builder and parser that shared the
 * same wrong layout would still be caught. Range and size limits are probed just outside the
 * accepted values. full_record supplies the filled-in record that the layout test checks and the
 * refusal cases alter.
 */
#include "common-quillon/link/api_status_file.h"

#include <gtest/gtest.h>

#include "common-quillon/link/host_bytes.h"

namespace smsgw::link {
namespace {

// The values differ from field to field so that swapped fields show up, and the count sits at its
// largest accepted value, 2047.
ApiStatusRecord full_record() {
  ApiStatusRecord r;
  r.id = 4711;
  r.status = 611;
  r.time = RecordTime{59, 58, 23, 31, 11, 126, 4, 364, 0, -3600};
  r.slave_address = {192, 168, 1, 20};
  r.slave_number = 4;
  r.slave_message_id = 0xdeadbeef;
  r.slave_ids_index = 77;
  r.slave_ids_count = 2047;
  return r;
}

TEST(LinkApiStatus, RecordBytesSitWhereTheTableSays) {
  auto built = build_api_status_record(full_record());
  ASSERT_TRUE(built) << built.error();
  const std::string& b = *built;
  ASSERT_EQ(b.size(), kApiStatusRecordSize);
  EXPECT_EQ(read_int<uint32_t>(b, 0), 4711u);
  // The status occupies the upper ten bits of a 16-bit value: 611 * 64 = 39104. 1024 * 64 would be
  // 65536, one too many for 16 bits.
  EXPECT_EQ(read_int<uint16_t>(b, 4), 611 * 64);  // low six bits zero
  EXPECT_EQ(read_int<uint16_t>(b, 6), 0);
  EXPECT_EQ(read_int<int32_t>(b, 8), 59);    // seconds first
  EXPECT_EQ(read_int<int32_t>(b, 24), 11);   // month 0..11
  EXPECT_EQ(read_int<int32_t>(b, 28), 126);  // years since 1900
  EXPECT_EQ(read_int<int32_t>(b, 40), 0);    // daylight-saving flag
  EXPECT_EQ(read_int<int32_t>(b, 44), -3600);
  EXPECT_EQ(read_int<uint32_t>(b, 48), 0u);  // reserved
  EXPECT_EQ(b.substr(52, 4), std::string("\xc0\xa8\x01\x14", 4));  // dotted order
  // The slave number sits in the top three bits, 4 * 32 = 128. The cast is needed because a signed
  // char would compare as -128.
  EXPECT_EQ(static_cast<uint8_t>(b[56]), 4 * 32);
  EXPECT_EQ(b.substr(57, 3), std::string(3, '\0'));
  EXPECT_EQ(read_int<uint32_t>(b, 60), 0xdeadbeefu);
  EXPECT_EQ(read_int<uint32_t>(b, 64), 77u);
  // Eleven bits above five zero bits: 2047 * 32 = 65504 still fits in 16 bits.
  EXPECT_EQ(read_int<uint16_t>(b, 68), 2047 * 32);
  EXPECT_EQ(read_int<uint16_t>(b, 70), 0);

  auto back = parse_api_status_record(b);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->status, 611);
  EXPECT_EQ(back->slave_number, 4);
  EXPECT_EQ(back->slave_ids_count, 2047);
  EXPECT_EQ(back->slave_address, (Ipv4Bytes{192, 168, 1, 20}));
  EXPECT_EQ(back->time.gmt_offset, -3600);
  EXPECT_EQ(back->time.yday, 364);
}

TEST(LinkApiStatus, UnsetFieldsAreZeroAndOverflowingBitFieldsAreRefused) {
  ApiStatusRecord plain;
  plain.id = 1;
  plain.status = 2;
  auto built = build_api_status_record(plain);
  ASSERT_TRUE(built);
  // Bytes 48 to 71, from the reserved word to the end of the 72-byte record.
  EXPECT_EQ(built->substr(48), std::string(24, '\0'));

  struct Case {
    const char* what;
    void (*change)(ApiStatusRecord&);
  } cases[] = {
      {"status 1024", [](ApiStatusRecord& r) { r.status = 1024; }},
      {"status -1", [](ApiStatusRecord& r) { r.status = -1; }},
      {"slave 8", [](ApiStatusRecord& r) { r.slave_number = 8; }},
      {"count 2048", [](ApiStatusRecord& r) { r.slave_ids_count = 2048; }},
  };
  // Each case changes one field of a record that otherwise builds, so a refusal can come only from
  // that field. The values lie just outside 0..1023, 0..7 and 0..2047.
  for (const Case& c : cases) {
    ApiStatusRecord r = full_record();
    c.change(r);
    EXPECT_FALSE(build_api_status_record(r)) << c.what;
  }
  // One byte short and one byte long: the parser wants exactly 72.
  EXPECT_FALSE(parse_api_status_record(std::string(71, '\0')));
  EXPECT_FALSE(parse_api_status_record(std::string(73, '\0')));
}

TEST(LinkApiStatus, RecordOffsetsCountFromTheFirstRecordsId) {
  EXPECT_EQ(*api_status_record_offset(100, 100), 4u);
  // Four bytes precede the first record, so id 103 in a file starting at 100 lies at 4 + 3 * 72 =
  // 220.
  EXPECT_EQ(*api_status_record_offset(103, 100), 4u + 3 * 72);
  // The product exceeds 32 bits, so this fails if the offset is computed in uint32_t.
  EXPECT_EQ(*api_status_record_offset(0xffffffffu, 0), 4u + 0xffffffffull * 72);
  EXPECT_FALSE(api_status_record_offset(99, 100));
}

TEST(LinkApiStatus, SlaveMessageIdHeaderAndRecords) {
  std::string header = build_slave_message_id_header({0, 5});
  ASSERT_EQ(header.size(), kSlaveMessageIdHeaderSize);
  EXPECT_EQ(read_int<uint32_t>(header, 4), 5u);
  EXPECT_EQ(parse_slave_message_id_header(header)->appended, 5u);
  EXPECT_FALSE(parse_slave_message_id_header(header.substr(1)));

  std::string record = build_slave_message_id_record({9, {10, 0, 0, 7}, 1234});
  ASSERT_EQ(record.size(), kSlaveMessageIdRecordSize);
  EXPECT_EQ(record.substr(4, 4), std::string("\x0a\x00\x00\x07", 4));
  auto back = parse_slave_message_id_record(record);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->api_id, 9u);
  EXPECT_EQ(back->slave_message_id, 1234u);
  EXPECT_FALSE(parse_slave_message_id_record(record + "x"));
}

TEST(LinkApiStatus, Ipv4TextReadsOnlyFourDecimalParts) {
  EXPECT_EQ(*parse_ipv4("10.0.255.1"), (Ipv4Bytes{10, 0, 255, 1}));
  EXPECT_EQ(format_ipv4({10, 0, 255, 1}), "10.0.255.1");
  for (const char* bad : {"", "10.0.0", "10.0.0.256", "10.0.0.1.", "10.0.0.1x", "a.b.c.d",
                          "10..0.1", "-1.0.0.1", "1000.0.0.1", "slave.example"})
    EXPECT_FALSE(parse_ipv4(bad)) << bad;
}

}  // namespace
}  // namespace smsgw::link
