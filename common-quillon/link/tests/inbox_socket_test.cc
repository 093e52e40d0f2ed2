// Headers and message datagrams towards the inbox store.
#include "common-quillon/link/inbox_socket.h"

#include <gtest/gtest.h>

#include "common-quillon/link/msgcore_socket.h"

namespace smsgw::link {
namespace {

TEST(InboxStoreHeader, IsExactlyEightBytes) {
  auto h = parse_store_header(build_store_header({1, 57}));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->type, 1);
  EXPECT_EQ(h->value, 57);
  EXPECT_FALSE(parse_store_header("1234567"));
  EXPECT_FALSE(parse_store_header("123456789"));
}

// The message goes with its terminator, which the header counts; the
// receiver reads the datagram inside up to it.
TEST(InboxStoreMessage, CarriesTheReceivedSmsWithItsTerminator) {
  std::string sms = build_received_sms({3, "S", "07/10/25", "14:30:12", "Hi", '1'});
  std::string message = build_store_message(sms);
  EXPECT_EQ(message, sms + std::string(1, '\0'));
  StoreHeader header = store_message_header(message);
  EXPECT_EQ(header.type, kStoreTypeMessage);
  EXPECT_EQ(header.value, static_cast<int32_t>(sms.size() + 1));
  EXPECT_EQ(parse_store_message(message), sms);
  EXPECT_EQ(parse_store_message(sms), sms);
  EXPECT_EQ(parse_store_message(std::string("SMSG\0tail", 9)), "SMSG");
}

}  // namespace
}  // namespace smsgw::link
