/*
 * Checks how the load table picks the slave for the next job and how answers and failures change
 * that choice. Tests set up entries directly or through answered_table, then call the lb_mark
 * functions and the choosing functions with explicit times, so nothing waits on a real clock. Both
 * groups work on the same fields of an entry: a mark stores the load, age, retries and error that
 * a later choice reads. Ages and back-offs are in whole minutes, while the times passed in are in
 * seconds.
 */
#include "spreadd/load_table.h"

#include <gtest/gtest.h>

namespace spreadd {
namespace {

constexpr time_t kNow = 1'000'000;

// Slaves 1..3 enabled and answered a minute ago with the given loads,
// slave4 disabled, the master at master_load.
LoadTable answered_table(int l1, int l2, int l3, int master_load) {
  LoadTable t;
  int loads[] = {l1, l2, l3};
  for (int i = 0; i < 3; ++i) {
    lb_set_status(t.entries[i], true);
    // One minute of silence is below the five-minute limit, so tests that choose at kNow compare
    // loads straight away.
    lb_mark_alive(t, i, loads[i], kNow - 60);
  }
  lb_set_status(t.entries[3], false);
  t.entries[kMasterEntry].load = static_cast<int16_t>(master_load);
  return t;
}

// Indices 1 and 2 share the lowest load. The table remembers the last choice between calls, so the
// order of the calls is part of the test.
TEST(LoadTable, EqualLoadsRotateSlave2Slave3Slave2) {
  LoadTable t = answered_table(3, 1, 1, 5);
  EXPECT_EQ(lb_get_next_slave(t, 5, true, kNow), 1);
  EXPECT_EQ(lb_get_next_slave(t, 5, true, kNow), 2);
  EXPECT_EQ(lb_get_next_slave(t, 5, true, kNow), 1);
  EXPECT_EQ(lb_get_next_slave(t, 5, true, kNow), 2);
}

// In these calls the result equals the number of entries offered, 5 with the master or 4 without,
// when no slave is to get the job; it is not an index into the table.
TEST(LoadTable, MasterKeepsTheJobWhenItIsLeastLoadedOrNoSlaveIsUsable) {
  LoadTable light = answered_table(9, 8, 7, 2);
  EXPECT_EQ(lb_get_next_slave(light, 5, true, kNow), 5);
  LoadTable full = answered_table(1000, 1000, 1000, 7);
  EXPECT_EQ(lb_get_next_slave(full, 5, true, kNow), 5);
  // Among the slaves alone, none can be used.
  EXPECT_EQ(lb_get_next_slave(full, 4, false, kNow), 4);
}

// Slaves that have not answered yet come first, in index order, whatever the loads. Marking each
// one alive is what moves the choice on to the next; entry 1 was never enabled and is passed over.
TEST(LoadTable, EveryEnabledSlaveIsAskedOnceBeforeLoadsAreCompared) {
  LoadTable t;
  for (int i : {0, 2, 3}) lb_set_status(t.entries[i], true);
  t.entries[kMasterEntry].load = 9;
  for (int expected : {0, 2, 3}) {
    int chosen = lb_get_next_slave(t, 5, true, kNow);
    EXPECT_EQ(chosen, expected);
    lb_mark_alive(t, chosen, 4, kNow);
  }
  // All have answered: the choice is by load now (all 4, the lowest first).
  EXPECT_EQ(lb_get_next_slave(t, 5, true, kNow), 0);
}

// Slave 2 has the highest load of the slaves but was last heard six minutes ago, so it is asked
// first. The choice also refreshes its age, which is why 6 can be read afterwards.
TEST(LoadTable, ASlaveSilentForFiveMinutesIsAskedBeforeLoadsCount) {
  LoadTable t = answered_table(1, 1, 9, 20);
  lb_mark_alive(t, 2, 9, kNow - 6 * 60);
  EXPECT_EQ(lb_get_next_slave(t, 5, true, kNow), 2);
  EXPECT_EQ(t.entries[2].age, 6);
}

// For a failed slave, age holds the minutes to wait. The sixth failure would double 16 to 32,
// which is cut to 30.
TEST(LoadTable, BackOffDoublesFromOneMinuteAndStaysAtThirty) {
  const int16_t expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
  LoadTable t = answered_table(1, 1, 1, 20);
  for (int failures = 1; failures <= 8; ++failures) {
    lb_mark_unreachable(t, 0, kNow);
    EXPECT_EQ(t.entries[0].age, expected[failures - 1]) << failures << " failures";
    EXPECT_EQ(t.entries[0].load, kUnusableLoad);
    EXPECT_EQ(t.entries[0].error, -1);
  }
}

// Three failures give a wait of 4 minutes, so the slave is not due after 3 but is after 4; from
// the sixth on the limit is 30. The other slaves are disabled so that only slave 0 can be chosen,
// and kMasterEntry means none is due.
TEST(LoadTable, AFailedSlaveIsLeftAloneUntilItsBackOffHasPassed) {
  struct Case {
    int failures;
    int minutes_later;
    bool due;
  };
  const Case cases[] = {{3, 3, false}, {3, 4, true}, {6, 29, false}, {6, 30, true},
                        {9, 29, false}, {9, 30, true}};
  for (const Case& c : cases) {
    LoadTable t = answered_table(5, 5, 5, 20);
    lb_set_status(t.entries[1], false);
    lb_set_status(t.entries[2], false);
    for (int i = 0; i < c.failures; ++i) lb_mark_unreachable(t, 0, kNow);
    time_t later = kNow + c.minutes_later * 60;
    int chosen = lb_check_due_slaves(t, 3, later);
    EXPECT_EQ(chosen, c.due ? 0 : kMasterEntry)
        << c.failures << " failures, " << c.minutes_later << " min later";
  }
}

// A refusal shows that the slave can be reached, so retries and error stay 0. It is passed over at
// four minutes and tried again at exactly five.
TEST(LoadTable, ARefusedLoginPausesTheSlaveFiveMinutesWithoutBackOff) {
  LoadTable t = answered_table(1, 6, 6, 20);
  lb_mark_refused(t, 0, kNow);
  EXPECT_EQ(t.entries[0].retries, 0);
  EXPECT_EQ(t.entries[0].error, 0);
  EXPECT_EQ(lb_get_next_slave(t, 4, false, kNow + 4 * 60), 1);
  EXPECT_EQ(lb_get_next_slave(t, 4, false, kNow + 5 * 60), 0);
}

// One good answer undoes all four failures at once, so the next failure starts again from a
// one-minute wait.
TEST(LoadTable, AGoodAnswerClearsTheFailures) {
  LoadTable t = answered_table(1, 1, 1, 20);
  for (int i = 0; i < 4; ++i) lb_mark_unreachable(t, 0, kNow);
  lb_mark_alive(t, 0, 3, kNow);
  EXPECT_EQ(t.entries[0].retries, 0);
  EXPECT_EQ(t.entries[0].age, 0);
  EXPECT_EQ(t.entries[0].error, 0);
  EXPECT_EQ(t.entries[0].load, 3);
}

// Both a count at the 32-bit limit and one already negative go to 0, not to 1 or -3; normal
// counting resumes with the next job.
TEST(LoadTable, JobCountRestartsWhenItWouldRunNegative) {
  LoadTable t;
  t.entries[0].jobs = INT32_MAX;
  lb_count_job(t, 0);
  EXPECT_EQ(t.entries[0].jobs, 0);
  t.entries[0].jobs = -4;
  lb_count_job(t, 0);
  EXPECT_EQ(t.entries[0].jobs, 0);
  lb_count_job(t, 0);
  EXPECT_EQ(t.entries[0].jobs, 1);
}

}  // namespace
}  // namespace spreadd
