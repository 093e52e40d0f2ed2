// The international-dialing limit and the statistics file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"
#include "modemd/settings.h"

namespace modemd {
namespace {

TEST(ModemdSettings, InternationalDialing) {
  struct Case {
    const char* content;
    int max_digits;
  } cases[] = {
      {"int-dialing=enable\nmax-digits=10\n", 10},
      {"max-digits=12\nint-dialing=disable\n", 12},
      {"int-dialing=disable\nmax-digits=10\n", 0},
      {"int-dialing=enable\n", 0},
      {"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_international_dialing(c.content), c.max_digits) << c.content;
}

TEST(ModemdSettings, StatsFileLines) {
  Stats s{"17", 120, 10, 3, "Enabled"};
  EXPECT_EQ(build_stats(s),
            "sigVal=17\nsmsCount=120\nsend_rate=10\nrecv_rate=3\nsim_status=Enabled\n");
  EXPECT_EQ(stats_path(3), "/var/run/sms_stats_modem3");
}

// A restarted driver takes its counters back from the file it wrote, every
// field of it; a file that lacks a line leaves that field as it was.
TEST(ModemdSettings, StatsFileIsReadBackWhole) {
  char dir[] = "/tmp/modemd-stats-XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  std::filesystem::create_directories(std::string(dir) + "/var/run");
  ::setenv("SMSGW_ROOT", dir, 1);
  smsgw::reload_root_for_tests();
  const Stats written{"23", 4107, 12, 5, "SIM Busy"};
  ASSERT_TRUE(smsgw::replace_file(stats_path(2), build_stats(written)));
  Stats read{"0", 0, 0, 0, ""};
  load_stats(2, read);
  EXPECT_EQ(build_stats(read), build_stats(written));
  ASSERT_TRUE(smsgw::replace_file(stats_path(2), "smsCount=9\n"));
  load_stats(2, read);
  EXPECT_EQ(build_stats(read), build_stats(Stats{"23", 9, 12, 5, "SIM Busy"}));
  ::unsetenv("SMSGW_ROOT");
  smsgw::reload_root_for_tests();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace modemd
