/*
 * Checks that the pause doubles from 2 to 64 with each failure, stays there, and returns to 2
 * after reset().
 */
#include "forwarder/retry_pause.h"

#include <gtest/gtest.h>

namespace forwarder {
namespace {

TEST(ForwarderRetryPause, DoublesUpToItsBoundAndStartsOverAfterACleanPass) {
  RetryPause pause;
  std::vector<long> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(pause.after_failure().count());
  EXPECT_EQ(seen, (std::vector<long>{2, 4, 8, 16, 32, 64, 64, 64}));
  pause.reset();
  EXPECT_EQ(pause.after_failure().count(), 2);
}

}  // namespace
}  // namespace forwarder
