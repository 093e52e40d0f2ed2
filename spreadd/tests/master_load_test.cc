#include "spreadd/master_load.h"

#include <gtest/gtest.h>

namespace spreadd {
namespace {

TEST(MasterLoad, WaitingAndInHandJobsAgainstReadyModems) {
  constexpr int kNoCount = -1;  // msgcore's statistics unreadable
  struct Case {
    long long bytes;
    int waiting, in_hand, ready;
    bool first;
    int load;
    bool keeps;
  };
  const Case cases[] = {
      {0, 0, 0, 1, false, 0, true},                // nothing waits: never offloads
      {8192, 0, 0, 1, false, 0, true},             // an empty queue's file counts nothing
      {8192, 0, 3, 4, false, 3, true},             // a modem is still free
      {8192, 0, 4, 4, false, 4, false},            // every modem busy: the next job goes
      {8192, 3, 4, 4, false, 7, false},            // three wait behind four busy modems
      {8192, 12, 0, 4, false, 12, false},          // rows still in the write-ahead log
      {40000, kNoCount, 0, 4, false, 12, false},   // no count: the file's size
      {3327, kNoCount, 0, 1, false, 0, true},
      {8192, 0, 0, 0, false, 1000, false},         // no modem ready
      {8192, 0, 2, 0, true, 2, false},
  };
  for (const Case& c : cases) {
    std::optional<int> waiting;
    if (c.waiting != kNoCount) waiting = c.waiting;
    int load = master_load(c.bytes, waiting, c.in_hand, c.ready, c.first);
    EXPECT_EQ(load, c.load) << c.bytes << " bytes, " << c.waiting << " waiting, " << c.in_hand
                            << " in hand";
    EXPECT_EQ(master_keeps(load, c.ready), c.keeps) << c.bytes << " bytes";
  }
}

TEST(MasterLoad, ReadsItsInputs) {
  EXPECT_EQ(waiting_jobs("14\n3\n10\n1\n0\n2"), 14);
  EXPECT_EQ(waiting_jobs("0\n0\n0\n0\n5\n9"), 0);
  EXPECT_FALSE(waiting_jobs(""));  // being rewritten
  EXPECT_FALSE(waiting_jobs("x"));
  EXPECT_EQ(dispatched_jobs("4\n"), 4);
  EXPECT_EQ(dispatched_jobs("4"), 0);  // cut short
  EXPECT_EQ(count_ready_modems("1101"), 3);
  EXPECT_EQ(balancer_modem_count("MX-8GSM\n"), 8);
  EXPECT_EQ(balancer_modem_count("MX-4GSM"), 4);
  EXPECT_FALSE(balancer_modem_count("MX-1GSM"));
}

}  // namespace
}  // namespace spreadd
