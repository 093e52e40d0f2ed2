// The root of all paths and the scaled clock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "root_path.h"
#include "time_scale.h"

namespace {

TEST(RootPath, PrefixesApplianceAbsolutePathsOnly) {
  ::setenv("SMSGW_ROOT", "/tmp/r//", 1);
  smsgw::reload_root_for_tests();
  EXPECT_EQ(smsgw::root_path("/var/run/LD_FIFO"), "/tmp/r/var/run/LD_FIFO");
  EXPECT_EQ(smsgw::root_path("/proc/12/status"), "/proc/12/status");
  EXPECT_EQ(smsgw::root_path("/processes"), "/tmp/r/processes");
  EXPECT_EQ(smsgw::root_path("/dev/null"), "/dev/null");
  EXPECT_EQ(smsgw::root_path("relative"), "relative");
  EXPECT_EQ(smsgw::root_path("/tmp/r/var/x"), "/tmp/r/var/x");
  EXPECT_EQ(smsgw::strip_root("/tmp/r/var/x"), "/var/x");
  EXPECT_EQ(smsgw::strip_root("/var/x"), "/var/x");
  ::unsetenv("SMSGW_ROOT");
  smsgw::reload_root_for_tests();
  EXPECT_EQ(smsgw::root_path("/var/run/LD_FIFO"), "/var/run/LD_FIFO");
}

TEST(TimeScale, ScalesEveryWait) {
  ::setenv("SMSGW_TIME_SCALE", "0.01", 1);
  smsgw::reload_time_scale_for_tests();
  EXPECT_EQ(smsgw::scaled(smsgw::seconds(3)).count(), 30000);
  timeval tv = smsgw::scaled_timeval(smsgw::seconds(250));
  EXPECT_EQ(tv.tv_sec, 2);
  EXPECT_EQ(tv.tv_usec, 500000);
  for (const char* bad : {"0", "-1", "abc", ""}) {
    ::setenv("SMSGW_TIME_SCALE", bad, 1);
    smsgw::reload_time_scale_for_tests();
    EXPECT_EQ(smsgw::time_scale(), 1.0) << bad;
  }
  ::unsetenv("SMSGW_TIME_SCALE");
  smsgw::reload_time_scale_for_tests();
}

}  // namespace
