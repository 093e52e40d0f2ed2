/*
 * Checks that the text record of a job in hand reads back as it was written, and that damaged
 * records are refused. The first two tests build a JobInHand, pass it through build_job_in_hand
 * and parse_job_in_hand, and compare the fields that matter at that stage. The last one feeds
 * broken texts straight to the parser. Writer and parser must change together, since a round trip
 * alone would not notice a format that changed in both; the exact texts expected for the "back"
 * stage pin part of it.
 */
#include "spreadd/job_in_hand.h"

#include <gtest/gtest.h>

namespace spreadd {
namespace {

namespace link = smsgw::link;

// Leaves the outcome, slave ids and hand-back request at their defaults; each test sets only what
// its stage needs.
JobInHand kept(bool sent, const char* answer, uint32_t message_id = 0) {
  JobInHand job;
  job.sent = sent;
  job.answer = answer;
  job.message_id = message_id;
  return job;
}

// Goes through a job taken but not sent, then sent jobs with one slave and one id, with several
// slaves, and with no slave.
TEST(JobInHand, EachStageReadsBackAsItWasKept) {
  JobInHand taken = kept(false, "/tmp/fileAbc123-17-0-3api");
  auto back = parse_job_in_hand(build_job_in_hand(taken));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->sent);
  EXPECT_EQ(back->answer, taken.answer);

  JobInHand one = kept(true, "/tmp/fileAbc123-0-2");
  one.outcome = {link::lb_outcome::kOneSlaveOneRequest, "10.77.0.2", 1, 77};
  back = parse_job_in_hand(build_job_in_hand(one));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->sent);
  EXPECT_EQ(back->outcome.code, 0);
  EXPECT_EQ(back->outcome.slave_address, "10.77.0.2");
  EXPECT_EQ(back->outcome.slave_number, 1);
  EXPECT_EQ(back->outcome.slave_message_id, 77u);
  EXPECT_TRUE(back->slave_ids.empty());

  // 4294967295 is the largest 32-bit unsigned value, so a parser that went through a signed 32-bit
  // number would fail here.
  JobInHand several = kept(true, "/tmp/fileX-4294967295-0-2api", 4294967295u);
  several.outcome.code = link::lb_outcome::kSeveralSlaves;
  several.slave_ids = {{"10.77.0.2", 0, {5, 6}}, {"10.77.0.3", 1, {9}}};
  back = parse_job_in_hand(build_job_in_hand(several));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->message_id, 4294967295u);
  EXPECT_EQ(back->outcome.code, 2);
  // The size is asserted first because the lines below index the vector; an EXPECT would carry on
  // and read past its end.
  ASSERT_EQ(back->slave_ids.size(), 2u);
  EXPECT_EQ(back->slave_ids[0].ids, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(back->slave_ids[1].address, "10.77.0.3");

  // The outcome is not set here, so this also fixes that an untouched outcome reads back as
  // kNoSlave.
  JobInHand none = kept(true, "/tmp/fileY-3-0-2api", 3);
  back = parse_job_in_hand(build_job_in_hand(none));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->outcome.code, link::lb_outcome::kNoSlave);
}

// A record with a hand-back request puts "back" and the request line first. The ordinary "sent"
// record follows while the outcome is still owed, and is left out once only the numbers remain to
// be handed back.
TEST(JobInHand, NumbersOnTheirWayBackReadBackWithOrWithoutTheOutcome) {
  JobInHand owed = kept(true, "/tmp/fileZ-5-0-2api", 5);
  owed.outcome.code = link::lb_outcome::kOneSlaveSeveralRequests;
  owed.outcome.slave_number = 1;
  owed.slave_ids = {{"10.77.0.2", 0, {5}}};
  owed.hand_back = "send-sms /tmp/lbQ1w2e3-0-0-2";
  std::string text = build_job_in_hand(owed);
  EXPECT_TRUE(text.starts_with("back\nsend-sms /tmp/lbQ1w2e3-0-0-2\nsent\n")) << text;
  auto back = parse_job_in_hand(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->hand_back, owed.hand_back);
  EXPECT_TRUE(back->sent);
  EXPECT_EQ(back->answer, owed.answer);
  EXPECT_EQ(back->message_id, 5u);
  EXPECT_EQ(back->outcome.code, link::lb_outcome::kOneSlaveSeveralRequests);
  ASSERT_EQ(back->slave_ids.size(), 1u);

  // With no answer path set, the record ends after the request line, and the parser must accept
  // that instead of asking for a stage after it.
  JobInHand reported;
  reported.hand_back = "send-sms api /tmp/lbQ1w2e3-9-0-1";
  EXPECT_EQ(build_job_in_hand(reported), "back\nsend-sms api /tmp/lbQ1w2e3-9-0-1\n");
  back = parse_job_in_hand(build_job_in_hand(reported));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->hand_back, reported.hand_back);
  EXPECT_TRUE(back->answer.empty());
}

// Most rows are a valid record with one thing broken, so a row that starts to parse points at the
// rule that was lost. Rows without the final newline matter because a half-written record can
// otherwise look complete, with a shortened path or number.
TEST(JobInHand, RecordsThatDoNotReadAreRefused) {
  const char* cases[] = {
      "",
      "taken\n",                                   // no answer
      "taken\n/tmp/fileA-0-2",                     // cut short
      "taken\nNOJOBS\n",                           // names no job
      "taken\nfileA-0-2\n",                        // not a path
      "taken\n/tmp/fileA-0-2\nmore\n",             // a taken record holds the answer only
      "kept\n/tmp/fileA-0-2\n",                    // unknown stage
      "sent\n/tmp/fileA-0-2\n",                    // no outcome
      "sent\n/tmp/fileA-0-2\n\n-1\nERROR\n",       // no id
      "sent\n/tmp/fileA-0-2\n12x\n-1\nERROR\n",    // an id that is no number
      "sent\n/tmp/fileA-0-2\n0\n7\n\n",            // unknown code
      "sent\n/tmp/fileA-0-2\n0\n-1\n\n",           // -1 without ERROR
      "sent\n/tmp/fileA-0-2\n0\n0\n10.77.0.2:1\n", // code 0 without the slave's id
      "sent\n/tmp/fileA-0-2\n0\n2\n\nbad;x\n",     // slave ids that do not read
      "back\n",                                    // no request
      "back\nsend-sms /tmp/lbA-0-0-2",             // cut short
      "back\nsend-sms /tmp/lb/../../etc/A-0-0-2\n",  // not a hand-back file
      "back\nsend-sms /var/tmp/fileA-0-0-2\n",     // not a hand-back file
      "back\nCSVFILE /tmp/lbA-0-0-2\n",            // not a send
      "back\nsend-sms /tmp/lbA-0-0-2\ntaken\n/tmp/fileA-0-2\n",  // not sent
      "back\nsend-sms /tmp/lbA-0-0-2\nsent\n/tmp/fileA-0-2\n",   // no outcome
      "back\nsend-sms /tmp/lbA-0-0-2\nback\nsend-sms /tmp/lbB-0-0-2\n",  // twice
  };
  for (const char* text : cases) EXPECT_FALSE(parse_job_in_hand(text)) << text;
}

}  // namespace
}  // namespace spreadd
