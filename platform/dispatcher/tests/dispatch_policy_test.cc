#include "platform/dispatcher/dispatch_policy.h"

#include <gtest/gtest.h>

namespace dispatcher {
namespace {

using smsgw::link::parse_ld_line;

class DispatcherPolicy : public ::testing::Test {
 protected:
  std::vector<Action> feed(const char* line) {
    auto message = parse_ld_line(line);
    EXPECT_TRUE(message) << line;
    return policy.on_message(*message);
  }
  static std::vector<std::string> sends(const std::vector<Action>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions)
      if (auto* s = std::get_if<SendToModem>(&a))
        out.push_back(std::to_string(s->modem_index) + " " + s->datagram);
    return out;
  }
  static const RequestWork* request(const std::vector<Action>& actions) {
    for (const auto& a : actions)
      if (auto* r = std::get_if<RequestWork>(&a)) return r;
    return nullptr;
  }
  DispatchPolicy policy{4};
};

TEST_F(DispatcherPolicy, HandsJobsToIdleModemsHonouringTheirModemField) {
  feed("free:0");
  feed("free:2");
  EXPECT_EQ(sends(feed("/tmp/a-3-2")), std::vector<std::string>{"2 /tmp/a-3-2"});
  EXPECT_EQ(sends(feed("api /tmp/b-17-0-2")), std::vector<std::string>{"0 api /tmp/b-17-0-2"});
  EXPECT_EQ(policy.state(0), DispatchPolicy::ModemState::working);
  // Modem 2 (index 1) is offline: its job waits until it reports free.
  EXPECT_TRUE(sends(feed("ISABROADCASTTRIGGER 2 /tmp/c-0-2-1")).empty());
  EXPECT_EQ(policy.held_jobs(), 1u);
  EXPECT_EQ(sends(feed("free:1")), std::vector<std::string>{"1 /tmp/c-0-2-1"});
}

TEST_F(DispatcherPolicy, AnyModemJobWaitsForTheFirstModemToFinish) {
  feed("free:0");
  feed("/tmp/a-0-2");
  EXPECT_TRUE(sends(feed("/tmp/b-0-2")).empty());
  EXPECT_EQ(sends(feed("Msg_Modem:0:1:0")), std::vector<std::string>{"0 /tmp/b-0-2"});
  feed("busy:0");
  EXPECT_TRUE(sends(feed("/tmp/c-0-2")).empty());
}

TEST_F(DispatcherPolicy, CountsTheJobsInHandUntilTheirModemIsDone) {
  feed("free:0");
  feed("free:1");
  EXPECT_EQ(policy.jobs_in_hand(), 0);
  feed("/tmp/a-0-2");
  feed("api /tmp/b-9-0-2");
  feed("/tmp/c-0-2");  // held: both modems work
  EXPECT_EQ(policy.jobs_in_hand(), 3);
  feed("Msg_Modem:0:1:0");  // a done; c goes to modem 0
  EXPECT_EQ(policy.jobs_in_hand(), 2);
  feed("Msg_Modem:1:1:9");
  feed("Msg_Modem:0:0:0");  // c's file was missing: done all the same
  EXPECT_EQ(policy.jobs_in_hand(), 0);
}

TEST_F(DispatcherPolicy, AsksForWorkAfterAnAnsweredAnnouncementOnly) {
  // At start msgcore's state is unknown: the first free modem asks.
  auto first = feed("free:1");
  ASSERT_NE(request(first), nullptr);
  EXPECT_EQ(request(first)->modem_can_take, (std::vector<bool>{false, true, false, false}));
  EXPECT_TRUE(request(first)->any_can_take);
  // While the request is unanswered nothing more is asked, even on ticks.
  EXPECT_EQ(request(feed("free:0")), nullptr);
  EXPECT_EQ(request(policy.on_tick()), nullptr);
  // A job answers it: the job goes out and, with a modem left, asks again.
  auto answered = feed("/tmp/a-0-2");
  EXPECT_EQ(sends(answered).size(), 1u);
  ASSERT_NE(request(answered), nullptr);
  // "NOJOBS 0" answers too, but the next request waits two ticks.
  EXPECT_EQ(request(feed("NOJOBS 0")), nullptr);
  EXPECT_EQ(request(policy.on_tick()), nullptr);
  EXPECT_NE(request(policy.on_tick()), nullptr);
}

TEST_F(DispatcherPolicy, NoRequestWithoutAnIdleModemAndRetryAfterAFailedSend) {
  EXPECT_EQ(request(policy.on_tick()), nullptr);  // all offline
  ASSERT_NE(request(feed("free:0")), nullptr);
  policy.request_sent(false);  // msgcore not there yet
  EXPECT_NE(request(policy.on_tick()), nullptr);
  // An unanswered request is repeated after five ticks.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(request(policy.on_tick()), nullptr);
  EXPECT_NE(request(policy.on_tick()), nullptr);
}

TEST_F(DispatcherPolicy, JobsForAbsentModemsAndBadNamesAreDropped) {
  feed("free:0");
  auto absent = feed("/tmp/a-8-2");  // eighth modem on a four-modem unit
  EXPECT_TRUE(sends(absent).empty());
  EXPECT_EQ(policy.held_jobs(), 0u);
  EXPECT_TRUE(std::holds_alternative<Note>(absent.front()));
  EXPECT_TRUE(sends(feed(("/tmp/" + std::string(60, 'x')).c_str())).empty());
  EXPECT_EQ(policy.held_jobs(), 0u);
}

// A job lives only in a driver's command socket until the driver takes
// it: a driver that starts anew ("free" again) before reporting the job
// done gets it again, first of all; a job reported done is not handed again.
TEST_F(DispatcherPolicy, ADriverStartedAnewGetsTheJobItMayNotHaveTakenAgain) {
  feed("free:0");
  feed("free:1");
  EXPECT_EQ(sends(feed("/tmp/a-0-2")), std::vector<std::string>{"0 /tmp/a-0-2"});
  EXPECT_EQ(sends(feed("api /tmp/b-5-0-2")), std::vector<std::string>{"1 api /tmp/b-5-0-2"});
  EXPECT_EQ(policy.handed(), (std::vector<std::string>{"/tmp/a-0-2", "api /tmp/b-5-0-2", "", ""}));
  EXPECT_TRUE(sends(feed("/tmp/c-0-2")).empty());  // held: no idle modem
  EXPECT_EQ(sends(feed("free:1")), std::vector<std::string>{"1 api /tmp/b-5-0-2"});
  EXPECT_EQ(sends(feed("Msg_Modem:1:1:5")), std::vector<std::string>{"1 /tmp/c-0-2"});
  // msgcore announces a job again after its restart: one in hand is not
  // taken twice.
  EXPECT_TRUE(sends(feed("/tmp/c-0-2")).empty());
  EXPECT_TRUE(sends(feed("/tmp/a-0-2")).empty());
  EXPECT_EQ(policy.held_jobs(), 0u);
  EXPECT_EQ(sends(feed("Msg_Modem:0:1:0")), std::vector<std::string>{});
  EXPECT_TRUE(sends(feed("free:0")).empty());
  EXPECT_EQ(policy.handed(), (std::vector<std::string>{"", "/tmp/c-0-2", "", ""}));
}

// A modem disabled while it works ("busy") keeps its job in hand: the job
// still counts, jobs bound to the modem wait, jobs for any modem and the
// request for work pass it by, and once enabled again its new driver gets
// the unfinished job first, then the waiting one.
TEST_F(DispatcherPolicy, ADisabledModemKeepsItsJobsUntilItIsFreeAgain) {
  feed("free:0");
  feed("free:1");
  EXPECT_EQ(sends(feed("/tmp/a-2-2")), std::vector<std::string>{"1 /tmp/a-2-2"});
  feed("busy:1");
  EXPECT_EQ(policy.jobs_in_hand(), 1);
  EXPECT_TRUE(sends(feed("/tmp/b-2-2")).empty());
  EXPECT_EQ(sends(feed("/tmp/c-0-2")), std::vector<std::string>{"0 /tmp/c-0-2"});
  EXPECT_EQ(policy.jobs_in_hand(), 3);
  auto done = feed("Msg_Modem:0:1:0");
  EXPECT_TRUE(sends(done).empty());
  ASSERT_NE(request(done), nullptr);
  EXPECT_EQ(request(done)->modem_can_take, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(sends(feed("free:1")), std::vector<std::string>{"1 /tmp/a-2-2"});
  EXPECT_EQ(sends(feed("Msg_Modem:1:1:0")), std::vector<std::string>{"1 /tmp/b-2-2"});
  EXPECT_EQ(policy.jobs_in_hand(), 1);
}

// The record of handed jobs survives the dispatcher: the next one holds
// each job for its modem until that modem is idle.
TEST_F(DispatcherPolicy, JobsHandedBeforeARestartGoToTheirModemsAgain) {
  std::string file = build_handed_file({"", "api /tmp/b-5-0-2", "", "/tmp/d-4-1"});
  EXPECT_EQ(file, "1 api /tmp/b-5-0-2\n3 /tmp/d-4-1\n");
  auto restored = parse_handed_file(file + "x\n 7 y\n12\n4 \n");
  ASSERT_EQ(restored.size(), 2u);
  for (auto& [modem, name] : restored) policy.restore_handed(modem, name);
  EXPECT_EQ(policy.held_jobs(), 2u);
  EXPECT_TRUE(sends(feed("free:0")).empty());
  EXPECT_EQ(sends(feed("free:3")), std::vector<std::string>{"3 /tmp/d-4-1"});
  EXPECT_EQ(sends(feed("free:1")), std::vector<std::string>{"1 api /tmp/b-5-0-2"});
}

}  // namespace
}  // namespace dispatcher
