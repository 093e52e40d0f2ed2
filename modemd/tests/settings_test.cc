// The international-dialing limit and the statistics file.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace modemd
