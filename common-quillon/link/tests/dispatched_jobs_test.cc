// The dispatcher's count of jobs in hand.
#include "common-quillon/link/dispatched_jobs.h"

#include <gtest/gtest.h>

namespace smsgw::link {
namespace {

TEST(DispatchedJobs, RoundTripAndWhatIsRefused) {
  EXPECT_EQ(build_dispatched_jobs(7), "7\n");
  EXPECT_EQ(*parse_dispatched_jobs(build_dispatched_jobs(0)), 0);
  EXPECT_EQ(*parse_dispatched_jobs(build_dispatched_jobs(12)), 12);
  // A file cut short, not a count, or a count below zero counts as unknown.
  for (const char* bad : {"", "7", "\n", "x\n", "-1\n", "3 4\n", "99999999999\n"})
    EXPECT_FALSE(parse_dispatched_jobs(bad)) << bad;
}

}  // namespace
}  // namespace smsgw::link
