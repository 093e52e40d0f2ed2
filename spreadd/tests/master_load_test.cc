#include "spreadd/master_load.h"

#include <gtest/gtest.h>

namespace spreadd {
namespace {

TEST(MasterLoad, QueueSizeOrWaitingJobsAgainstReadyModems) {
  struct Case {
    long long bytes;
    int waiting, ready;
    bool first;
    int load;
    bool keeps;
  };
  const Case cases[] = {
      {0, 0, 1, false, 0, true},           // nothing waits: never offloads
      {3327, 0, 1, false, 0, true},
      {8192, 0, 4, false, 2, true},        // an empty queue's file
      {8192, 0, 1, false, 2, false},
      {8192, 12, 4, false, 12, false},     // rows still in the write-ahead log
      {40000, 3, 4, false, 12, false},
      {8192, 0, 0, false, 1000, false},    // no modem ready
      {8192, 0, 0, true, 2, false},
  };
  for (const Case& c : cases) {
    int load = master_load(c.bytes, c.waiting, c.ready, c.first);
    EXPECT_EQ(load, c.load) << c.bytes << " bytes, " << c.waiting << " waiting";
    EXPECT_EQ(master_keeps(load, c.ready), c.keeps) << c.bytes << " bytes";
  }
}

TEST(MasterLoad, ReadsItsInputs) {
  EXPECT_EQ(waiting_jobs("14\n3\n10\n1\n0\n2"), 14);
  EXPECT_EQ(waiting_jobs(""), 0);
  EXPECT_EQ(waiting_jobs("x"), 0);
  EXPECT_EQ(count_ready_modems("1101"), 3);
  EXPECT_EQ(balancer_modem_count("MX-8GSM\n"), 8);
  EXPECT_EQ(balancer_modem_count("MX-4GSM"), 4);
  EXPECT_FALSE(balancer_modem_count("MX-1GSM"));
}

}  // namespace
}  // namespace spreadd
