/*
 * Checks how a job is cut into requests, offered to slaves and summed up as an outcome. Each test
 * starts from the same three-slave table, builds a job with job_of and runs send_job against
 * FakeSlaves, which records the requests and answers from a script, so no network is used.
 * send_job updates the load table and the job's shares as it goes, and job_outcome reads both
 * afterwards, so it must be called after the send. Slaves are indexed from 0 in the calls but
 * numbered from 1 in outcomes.
 */
#include "spreadd/job_sender.h"

#include <gtest/gtest.h>

#include <map>

#include "common-quillon/link/slave_request.h"
#include "spreadd/lb_config.h"

namespace spreadd {
namespace {

namespace link = smsgw::link;

// A fixed clock keeps ages and back-offs exact, since the hooks return this same time throughout a
// send.
constexpr time_t kNow = 2'000'000;

// A master with slaves 1..3 answered a minute ago at load 1 (slave4 off).
LoadTable three_slaves() {
  LoadTable t;
  // The result counts the slave lines read, including the disabled slave4, hence 4 and not 3.
  EXPECT_EQ(lb_parse_config("master enable\n"
                            "slave1 enable u1 secret1 10.9.0.1 81\n"
                            "slave2 enable u2 secret2 10.9.0.2 81\n"
                            "slave3 enable u3 secret3 10.9.0.3 81\n"
                            "slave4 disable u4 secret4 10.9.0.4 81\n",
                            t).result,
            4);
  // An answer only a minute old keeps the slaves from being due for a fresh check, so their loads
  // of 1 are taken as current.
  for (int i = 0; i < 3; ++i) lb_mark_alive(t, i, 1, kNow - 60);
  return t;
}

// Slaves that answer from a script: each slave's results in turn (the last
// repeats); a good answer is "OK <id> 2" with ids counting from 100.
struct FakeSlaves {
  std::map<int, std::vector<int>> results;
  std::vector<std::pair<int, std::string>> requests;
  uint32_t next_id = 100;

  // The request is recorded before the answer is chosen, so failed attempts count in requests too.
  // A slave without a script gets r = 1 and gives a good answer.
  Exchange operator()(int slave, const std::string& request) {
    requests.emplace_back(slave, request);
    auto& script = results[slave];
    int r = script.empty() ? 1 : script.front();
    // The last entry is kept, so a script of {-1} fails on every call.
    if (script.size() > 1) script.erase(script.begin());
    if (r == -3) return {-3, "Err: 601 Authentication Failed\r\n"};
    if (r == -2) return {-2, "Err: 602 Parse Error\r\n"};
    if (r <= 0) return {r, {}};
    // Ids run on across all slaves, so the first good answer of a test holds id 100, whichever
    // slave gives it.
    std::string reply = link::build_slave_reply("OK", next_id++, 2);
    return {static_cast<int>(reply.size()), reply};
  }
};

// The hooks hold a reference to slaves, which must outlive them.
SendHooks hooks_for(FakeSlaves& slaves) {
  return SendHooks{[&slaves](int s, const std::string& r) { return slaves(s, r); },
                   [] { return kNow; }, {}};
}

// Makes a job whose size is known exactly. Each number is its index padded in front with 4s: index
// 1 at 12 digits is "444444444441". digits must not be smaller than the length of the largest
// index, or the unsigned subtraction wraps round.
SendJob job_of(int numbers, size_t digits, size_t text_length, int encoding = 0) {
  link::JobFile file;
  file.encoding = encoding;
  file.text = std::string(text_length, 'x');
  for (int i = 0; i < numbers; ++i) {
    std::string n = std::to_string(i);
    file.numbers.push_back(std::string(digits - n.size(), '4') + n);
  }
  return prepare_job(file, 2);
}

// Encodings from 2 up get a ";" between groups of four characters, and those above 4 are brought
// down to 4, so 7 becomes 4.
TEST(JobSender, UnicodeTextsGoInGroupsOfFourAndOthersUnchanged) {
  for (int enc : {0, 1, 2, 3, 7}) {
    link::JobFile file{1, enc, "abcd1234", {"5551"}};
    SendJob job = prepare_job(file, 2);
    EXPECT_EQ(job.text, enc >= 2 ? "abcd;1234" : "abcd1234") << enc;
    EXPECT_EQ(job.encoding, std::min(enc, 4));
  }
}

TEST(JobSender, OneRequestOneIdGivesOutcomeZeroWithTheSlavesAddress) {
  LoadTable t = three_slaves();
  FakeSlaves slaves;
  JobShares shares{};
  SendResult r = send_job(job_of(3, 12, 20), 1, t, shares, hooks_for(slaves));
  ASSERT_TRUE(r.last_part_sent);
  ASSERT_EQ(slaves.requests.size(), 1u);
  const std::string& request = slaves.requests[0].second;
  EXPECT_EQ(request.substr(0, 55), "/sendmsg?user=u2&passwd=secret2&cat=4&enc=0&priority=2&");
  EXPECT_NE(request.find("to=\"444444444440\",\"444444444441\",\"444444444442\"&text="),
            std::string::npos);
  // The load goes from 1 to the 2 reported in the slave's answer, and the job is counted once
  // however many numbers it holds.
  EXPECT_EQ(t.entries[1].load, 2);
  EXPECT_EQ(t.entries[1].jobs, 1);
  auto outcome = job_outcome(t, shares);
  EXPECT_EQ(outcome.code, link::lb_outcome::kOneSlaveOneRequest);
  // The parts are the slave's address, its number (index 1 plus 1) and the id from its answer.
  EXPECT_EQ(link::build_lb_outcome_details(outcome), "10.9.0.2:2:100");
}

// The numbers do not fit in one request beside a 2500-character text, so the rest must go to a
// different slave with none lost.
TEST(JobSender, TwoHundredNumbersWithALongTextAreSplitAcrossTwoSlaves) {
  LoadTable t = three_slaves();
  FakeSlaves slaves;
  JobShares shares{};
  SendJob job = job_of(200, 12, 2500);
  SendResult r = send_job(job, 0, t, shares, hooks_for(slaves));
  ASSERT_TRUE(r.last_part_sent);
  ASSERT_EQ(slaves.requests.size(), 2u);
  EXPECT_NE(slaves.requests[0].first, slaves.requests[1].first);
  size_t total = 0;
  for (const auto& [slave, request] : slaves.requests) {
    EXPECT_LE(request.size(), link::kSendRequestLimit);
    auto parsed = link::parse_send_request(request);
    ASSERT_TRUE(parsed) << parsed.error();
    total += parsed->numbers.size();
  }
  EXPECT_EQ(total, 200u);
  // The first part stops once less than 60 bytes of the budget are left.
  size_t head = link::build_send_request_head("u1", "secret1", 0, 2).size();
  // Each number costs 15 bytes: 12 digits, two quotes and a comma. The part must stop at the first
  // number that brings the room below 60, so adding one number back gives at least 60. With a head
  // of 55 bytes, 168 numbers leave 45, while 167 would leave exactly 60.
  size_t first = link::parse_send_request(slaves.requests[0].second)->numbers.size();
  long left = 5120 - static_cast<long>(head) - 2500 - static_cast<long>(first) * 15;
  EXPECT_LT(left, 60);
  EXPECT_GE(left + 15, 60);
  EXPECT_EQ(job_outcome(t, shares).code, link::lb_outcome::kSeveralSlaves);
  EXPECT_EQ(slave_id_lines(t, shares).size(), 2u);
}

TEST(JobSender, AFailedPartIsRetriedAtAnotherSlaveAndNothingIsSentTwice) {
  LoadTable t = three_slaves();
  FakeSlaves slaves;
  slaves.results[0] = {-1};  // no connection
  slaves.results[1] = {-3};  // login refused
  JobShares shares{};
  SendResult r = send_job(job_of(5, 10, 10), 0, t, shares, hooks_for(slaves));
  ASSERT_TRUE(r.last_part_sent);
  // Slave 0 fails, slave 1 refuses and slave 2, which has no script, accepts: three attempts for
  // one part.
  ASSERT_EQ(slaves.requests.size(), 3u);
  EXPECT_EQ(slaves.requests[2].first, 2);
  EXPECT_EQ(t.entries[0].error, -1);
  EXPECT_EQ(t.entries[0].age, 1);
  EXPECT_EQ(t.entries[1].error, 0);  // refused: paused, no back-off
  EXPECT_EQ(t.entries[1].load, kUnusableLoad);
  EXPECT_TRUE(r.unsent.empty());
  auto outcome = job_outcome(t, shares);
  EXPECT_EQ(outcome.code, link::lb_outcome::kOneSlaveOneRequest);
  EXPECT_EQ(outcome.slave_number, 3);
}

// Without a reply nobody knows whether the slave took the part, and offering it to another could
// deliver the messages twice. It is therefore counted as sent, with no id to report.
TEST(JobSender, ASilentSlaveCountsAsHavingTakenThePart) {
  LoadTable t = three_slaves();
  FakeSlaves slaves;
  slaves.results[0] = {0};
  JobShares shares{};
  SendResult r = send_job(job_of(2, 10, 10), 0, t, shares, hooks_for(slaves));
  EXPECT_TRUE(r.last_part_sent);
  EXPECT_EQ(slaves.requests.size(), 1u);
  EXPECT_EQ(t.entries[0].load, 1);  // not updated
  // One slave, but no id: code 1 with its number.
  auto outcome = job_outcome(t, shares);
  EXPECT_EQ(outcome.code, link::lb_outcome::kOneSlaveSeveralRequests);
  EXPECT_EQ(link::build_lb_outcome_details(outcome), "1");
}

// Every slave answers with an error, so the job must end after one round instead of going round
// the slaves again.
TEST(JobSender, WhenNoSlaveTakesTheJobItsNumbersAreReportedUnsent) {
  LoadTable t = three_slaves();
  FakeSlaves slaves;
  for (int i = 0; i < 3; ++i) slaves.results[i] = {-2};
  JobShares shares{};
  SendResult r = send_job(job_of(4, 10, 10), 0, t, shares, hooks_for(slaves));
  EXPECT_FALSE(r.last_part_sent);
  EXPECT_EQ(slaves.requests.size(), 3u);  // each slave once, then none is usable
  EXPECT_EQ(r.unsent.size(), 4u);
  EXPECT_EQ(job_outcome(t, shares).code, link::lb_outcome::kNoSlave);
}

// A text of 5100 characters leaves 20 of the 5120 bytes even before the head, below the 60 needed
// to go on, so no slave is contacted and both numbers come back unsent.
TEST(JobSender, ATextThatLeavesNoRoomSendsNothing) {
  LoadTable t = three_slaves();
  FakeSlaves slaves;
  JobShares shares{};
  SendResult r = send_job(job_of(2, 10, 5100), 0, t, shares, hooks_for(slaves));
  EXPECT_FALSE(r.last_part_sent);
  EXPECT_TRUE(slaves.requests.empty());
  EXPECT_EQ(r.unsent.size(), 2u);
}

// A good answer is exactly "OK", an id and a load, with or without a line end. Anything else must
// return a note and leave the load at 1 and the ids empty.
TEST(JobSender, SlaveRepliesFeedTheTable) {
  struct Case {
    const char* reply;
    bool alive;
    int load;
  };
  const Case cases[] = {
      {"OK 77 3", true, 3},         {"OK 77 3\r\n", true, 3},
      {"OK 77", false, 1},          {"OK 77 3 4", false, 1},
      {"OK x 3", false, 1},         {"Err: 602 Parse Error", false, 1},
      {"\x01\x02 garbage", false, 1},
  };
  for (const Case& c : cases) {
    // A fresh table for each case keeps a load stored by one reply from hiding a failure in the
    // next.
    LoadTable t = three_slaves();
    JobShares shares{};
    std::string note = update_slave_load(t, shares, 0, c.reply, kNow);
    EXPECT_EQ(note.empty(), c.alive) << c.reply;
    EXPECT_EQ(t.entries[0].load, c.load) << c.reply;
    EXPECT_EQ(shares[0].ids.size(), c.alive ? 1u : 0u) << c.reply;
  }
}

}  // namespace
}  // namespace spreadd
