// Uses private segments (IPC_PRIVATE) for the owner's behaviour; the keyed
// segments of the unit are exercised by the scenario tests, which run in
// their own IPC namespace.
#include "common-quillon/link/shared_memory.h"

#include <gtest/gtest.h>

namespace smsgw::link {
namespace {

TEST(LinkSharedMemory, UrgentFlagsAreSixteenBitSlots) {
  auto segment = SharedMemory::create(IPC_PRIVATE, kUrgentFlagsSize, 0600);
  ASSERT_TRUE(segment);
  set_urgent_flag(*segment, 0, true);
  set_urgent_flag(*segment, 8, true);
  set_urgent_flag(*segment, 9, true);  // out of range: ignored
  EXPECT_EQ(segment->data()[0] | segment->data()[1], 1);
  EXPECT_EQ(segment->data()[16] | segment->data()[17], 1);
  EXPECT_TRUE(urgent_flag(*segment, 8));
  EXPECT_FALSE(urgent_flag(*segment, 4));
  set_urgent_flag(*segment, 8, false);
  EXPECT_FALSE(urgent_flag(*segment, 8));
  segment->remove();
}

TEST(LinkSharedMemory, EncodingAndBusyFlags) {
  auto encoding = SharedMemory::create(IPC_PRIVATE, kDispatcherEncodingSize, 0600);
  ASSERT_TRUE(encoding);
  set_dispatcher_encoding(*encoding, -1);
  EXPECT_EQ(dispatcher_encoding(*encoding), -1);
  set_dispatcher_encoding(*encoding, 2);
  EXPECT_EQ(dispatcher_encoding(*encoding), 2);
  encoding->remove();

  auto busy = SharedMemory::create(IPC_PRIVATE, 4, 0600);
  ASSERT_TRUE(busy);
  set_modem_ready(*busy, 2, true);
  set_modem_ready(*busy, 4, true);  // beyond the modem count: ignored
  EXPECT_TRUE(modem_ready(*busy, 2));
  EXPECT_FALSE(modem_ready(*busy, 4));
  EXPECT_EQ(busy->data()[2], '1');
  busy->remove();
}

TEST(LinkSharedMemory, OwnerMovesAndDetachesOnce) {
  auto a = SharedMemory::create(IPC_PRIVATE, 8, 0600);
  ASSERT_TRUE(a);
  SharedMemory b = std::move(*a);
  EXPECT_EQ(a->data(), nullptr);
  ASSERT_NE(b.data(), nullptr);
  b.data()[0] = 'x';
  b.remove();
}

}  // namespace
}  // namespace smsgw::link
