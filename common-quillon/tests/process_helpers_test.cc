// The root of all paths and the scaled clock.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "common-quillon/event_loop.h"
#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"
#include "common-quillon/unique_fd.h"

namespace {

// Checks path mapping, scaled durations and event dispatch through their public functions. The
// first two tests drive settings by environment variable: each changes the variable, calls the
// matching reload function so that the code picks it up, and at the end unsets it and reloads so
// that later tests start from the default. The event loop test works on real socket pairs and
// records which handlers ran, in order, in a string.
TEST(RootPath, PrefixesApplianceAbsolutePathsOnly) {
  ::setenv("SMSGW_ROOT", "/tmp/r//", 1);
  smsgw::reload_root_for_tests();
  EXPECT_EQ(smsgw::root_path("/var/run/LD_FIFO"), "/tmp/r/var/run/LD_FIFO");
  EXPECT_EQ(smsgw::root_path("/proc/12/status"), "/proc/12/status");
  // Shares its first letters with /proc but is another directory, so it still gets the root.
  EXPECT_EQ(smsgw::root_path("/processes"), "/tmp/r/processes");
  EXPECT_EQ(smsgw::root_path("/dev/null"), "/dev/null");
  EXPECT_EQ(smsgw::root_path("relative"), "relative");
  // A path that already lies below the root must not be prefixed twice.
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
  // 250 s at 0.01 is 2.5 s, split into 2 s and 500000 microseconds.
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

// Handlers of one select() pass see the watches as the earlier handlers
// of that pass left them: one that was unwatched (its descriptor perhaps
// closed) is not called, one that was replaced runs in its new form.
TEST(EventLoop, HandlersSeeChangesMadeEarlierInThePass) {
  int a[2], b[2], c[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, a), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, b), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, c), 0);
  smsgw::UniqueFd owners[] = {smsgw::UniqueFd(a[0]), smsgw::UniqueFd(a[1]), smsgw::UniqueFd(b[0]),
                              smsgw::UniqueFd(b[1]), smsgw::UniqueFd(c[0]), smsgw::UniqueFd(c[1])};
  // Every watched socket has a datagram before the pass, so all three are ready together and only
  // the handlers' own changes decide what runs.
  for (int fd : {a[1], b[1], c[1]}) ASSERT_EQ(::send(fd, "x", 1, 0), 1);
  smsgw::EventLoop loop;
  std::string ran;
  loop.watch(a[0], [&](int) {
    ran += "a";
    loop.unwatch(b[0]);
    loop.watch(c[0], [&](int) { ran += "C"; });
  });
  loop.watch(b[0], [&](int) { ran += "b"; });
  loop.watch(c[0], [&](int) { ran += "c"; });
  // Counts the handler of a and the replacement for c; b was ready but unwatched, so it is left
  // out.
  EXPECT_EQ(loop.run_once(smsgw::seconds(20)), 2);
  EXPECT_EQ(ran, "aC");
}

}  // namespace
