// The record msgcore writes for the outbox store.
#include "common-quillon/link/outbox_record.h"

#include <gtest/gtest.h>

#include "common-quillon/link/host_bytes.h"

namespace smsgw::link {
namespace {

TEST(OutboxRecord, LayoutAndACutRecord) {
  // Each text follows its own 4-byte length, without a terminator. The numbers sit directly behind
  // the text, so their offsets move with it: 4 + 7 = 11 for the first, then 15 and 19.
  OutboxRecord r{",1,Team", 0, 1, 17, "Hi", "admin"};
  std::string bytes = encode_outbox_record(r);
  EXPECT_EQ(read_int<int32_t>(bytes, 0), 7);
  EXPECT_EQ(bytes.substr(4, 7), ",1,Team");
  EXPECT_EQ(read_int<int32_t>(bytes, 11), 0);
  EXPECT_EQ(read_int<int32_t>(bytes, 15), 1);
  EXPECT_EQ(read_int<uint32_t>(bytes, 19), 17u);
  EXPECT_EQ(read_int<int32_t>(bytes, 23), 2);
  EXPECT_EQ(bytes.substr(27, 2), "Hi");
  EXPECT_EQ(read_int<int32_t>(bytes, 29), 5);
  // Taking everything from offset 33 also shows that nothing follows the user name.
  EXPECT_EQ(bytes.substr(33), "admin");
  EXPECT_EQ(parse_outbox_record(bytes)->user, "admin");
  // One byte less leaves "admin" shorter than its stated length of 5, and the record is refused.
  EXPECT_FALSE(parse_outbox_record(bytes.substr(0, bytes.size() - 1)));
}

}  // namespace
}  // namespace smsgw::link
