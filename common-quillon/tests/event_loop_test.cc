// The timers of the shared loop: scaling, order, repetition, cancelling.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common-quillon/event_loop.h"
#include "common-quillon/time_scale.h"
#include "common-quillon/unique_fd.h"

namespace {

using smsgw::EventLoop;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A loop on a clock the test moves; its passes never wait.
struct FakeClockLoop : ::testing::Test {
  void SetUp() override {
    ::setenv("SMSGW_TIME_SCALE", "0.5", 1);
    smsgw::reload_time_scale_for_tests();
  }
  void TearDown() override {
    ::unsetenv("SMSGW_TIME_SCALE");
    smsgw::reload_time_scale_for_tests();
  }
  int pass_after(milliseconds real) {
    now += real;
    return loop.run_once(milliseconds(0));
  }
  EventLoop::Clock::time_point now{};
  EventLoop loop{[this] { return now; }};
  std::string ran;
};

TEST_F(FakeClockLoop, OneShotTimersFireOnceAtTheirScaledTimeEarliestFirst) {
  loop.add_timer(seconds(4), [&] { ran += "4"; });  // due at 2 s real
  loop.add_timer(seconds(2), [&] { ran += "2"; });  // due at 1 s real
  EXPECT_EQ(loop.time_to_next_timer(), milliseconds(1000));
  EXPECT_EQ(pass_after(milliseconds(999)), 0);
  EXPECT_EQ(pass_after(milliseconds(1001)), 2);
  EXPECT_EQ(ran, "24");
  EXPECT_EQ(pass_after(seconds(10)), 0);
  EXPECT_FALSE(loop.time_to_next_timer());
  // A deadline on the loop's clock is taken as it stands.
  loop.add_timer_at(now + milliseconds(300), [&] { ran += "@"; });
  EXPECT_EQ(loop.time_to_next_timer(), milliseconds(300));
  EXPECT_EQ(pass_after(milliseconds(300)), 1);
  EXPECT_EQ(ran, "24@");
}

TEST_F(FakeClockLoop, RepeatingTimerKeepsItsPaceAndSkipsMissedBeatsAfterAStall) {
  int beats = 0;
  auto id = loop.add_repeating_timer(seconds(2), [&] { ++beats; });  // every 1 s real
  EXPECT_EQ(pass_after(milliseconds(1000)), 1);
  EXPECT_EQ(pass_after(milliseconds(1000)), 1);
  EXPECT_EQ(pass_after(milliseconds(5500)), 1) << "a stall gives one beat, not five";
  EXPECT_EQ(loop.time_to_next_timer(), milliseconds(1000));
  EXPECT_EQ(beats, 3);
  EXPECT_TRUE(loop.cancel_timer(id));
  EXPECT_FALSE(loop.cancel_timer(id));
  EXPECT_EQ(pass_after(seconds(10)), 0);
  EXPECT_EQ(beats, 3);
}

// Handlers may cancel and arm timers, their own included; a timer armed
// during a pass waits for a later one even when it is due at once.
TEST_F(FakeClockLoop, HandlersChangeTheTimersOfTheirOwnPass) {
  EventLoop::TimerId second = 0, repeating = 0;
  loop.add_timer(seconds(1), [&] {
    ran += "a";
    loop.cancel_timer(second);
    loop.add_timer(seconds(0), [&] { ran += "z"; });
  });
  second = loop.add_timer(seconds(2), [&] { ran += "b"; });
  repeating = loop.add_repeating_timer(seconds(2), [&] {
    ran += "r";
    loop.cancel_timer(repeating);
  });
  EXPECT_EQ(pass_after(seconds(5)), 2);
  EXPECT_EQ(ran, "ar");
  EXPECT_EQ(pass_after(milliseconds(0)), 1);
  EXPECT_EQ(ran, "arz");
  EXPECT_FALSE(loop.time_to_next_timer());
}

// On the real clock a pass without a timeout ends when the earliest timer
// is due; a descriptor ready before then is served in a pass of its own.
TEST(EventLoopTimers, AWaitingPassWakesForTheScaledTimer) {
  ::setenv("SMSGW_TIME_SCALE", "0.01", 1);
  smsgw::reload_time_scale_for_tests();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
  smsgw::UniqueFd a(pair[0]), b(pair[1]);
  EventLoop loop;
  std::string ran;
  loop.add_timer(seconds(30), [&] { ran += "t"; });  // 300 ms real
  loop.watch(a.get(), [&](int fd) {
    char c;
    (void)::recv(fd, &c, 1, 0);
    ran += "d";
  });
  ASSERT_EQ(::send(b.get(), "x", 1, 0), 1);
  EXPECT_EQ(loop.run_once(), 1);
  EXPECT_EQ(loop.run_once(), 1);
  EXPECT_EQ(ran, "dt");
  ::unsetenv("SMSGW_TIME_SCALE");
  smsgw::reload_time_scale_for_tests();
}

// The after-wait step sees how the wait ended and comes before the timers
// and handlers of its pass; when it says no, they wait for the next pass.
TEST_F(FakeClockLoop, AfterWaitStepComesFirstAndCanHoldThePassBack) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
  smsgw::UniqueFd a(pair[0]), b(pair[1]);
  bool hold = true;
  std::vector<EventLoop::Wake> wakes;
  loop.set_after_wait([&](EventLoop::Wake wake) {
    wakes.push_back(wake);
    ran += "w";
    return !hold;
  });
  loop.watch(a.get(), [&](int fd) {
    char c;
    (void)::recv(fd, &c, 1, 0);
    ran += "d";
  });
  loop.add_timer(seconds(1), [&] { ran += "t"; });
  ASSERT_EQ(::send(b.get(), "x", 1, 0), 1);
  EXPECT_EQ(pass_after(seconds(1)), 0);
  EXPECT_EQ(ran, "w");
  hold = false;
  EXPECT_EQ(pass_after(milliseconds(0)), 2);
  EXPECT_EQ(ran, "wwtd");
  EXPECT_EQ(pass_after(milliseconds(0)), 0);
  EXPECT_EQ(wakes, (std::vector<EventLoop::Wake>{EventLoop::Wake::kReady, EventLoop::Wake::kReady,
                                                 EventLoop::Wake::kTimeout}));
}

}  // namespace
