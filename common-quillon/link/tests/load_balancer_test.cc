/*
 * Checks the messages exchanged for load balancing: the LB_UP and LB_OK texts, the outcome report
 * an LB_OK may carry, the job reply and the list of slave ids. A report consists of a message id,
 * an outcome code and details whose form depends on the code, which parse_lb_outcome checks
 * separately. Parsing keeps the request for a job apart from the report, so a bad report does not
 * lose the request.
 */
#include "common-quillon/link/load_balancer.h"

#include <gtest/gtest.h>

namespace smsgw::link {
namespace {

TEST(LinkLoadBalancer, BuildsEveryMessageAndOutcome) {
  EXPECT_EQ(build_lb_up(), "LB_UP");
  EXPECT_EQ(build_lb_ok(), "LB_OK");
  LbOutcome none{lb_outcome::kNoSlave, "", 0, 0};
  LbOutcome one{lb_outcome::kOneSlaveOneRequest, "192.168.1.20", 3, 77};
  // With code 1 the slave_number member carries the number written after the code, here 2, and the
  // address and id stay unused.
  LbOutcome several_requests{lb_outcome::kOneSlaveSeveralRequests, "", 2, 0};
  LbOutcome several_slaves{lb_outcome::kSeveralSlaves, "", 0, 0};
  // Code -1 is followed by the word ERROR, and code 2 by nothing, not even a blank.
  EXPECT_EQ(build_lb_ok_report(true, 0, none), "LB_OK request 0 -1 ERROR");
  EXPECT_EQ(build_lb_ok_report(false, 17, one), "LB_OK reply 17 0 192.168.1.20:3:77");
  EXPECT_EQ(build_lb_ok_report(true, 17, several_requests), "LB_OK request 17 1 2");
  EXPECT_EQ(build_lb_ok_report(true, 17, several_slaves), "LB_OK request 17 2");
}

TEST(LinkLoadBalancer, ReadsMessagesByFieldCount) {
  struct Case {
    const char* text;
    bool asks;
    bool report;
  } cases[] = {
      {"LB_OK", true, false},
      {"LB_OK request", true, false},
      {"LB_OK reply", false, false},
      {"LB_OK something", false, false},
      {"LB_OK request 17 0 1.2.3.4:1:5", true, true},
      {"LB_OK reply 17 2", false, true},
      {"LB_OK requestX 17 -1 ERROR", true, true},  // "begins with request"
  };
  // Up to two fields there is no report, and the second field alone decides whether a job is asked
  // for; a bare LB_OK asks too. With id and code present a report is read as well, and its details
  // may be missing, as in "LB_OK reply 17 2".
  for (const Case& c : cases) {
    auto m = parse_lb_message(c.text);
    ASSERT_TRUE(m) << c.text;
    EXPECT_EQ(m->asks_for_job, c.asks) << c.text;
    EXPECT_EQ(m->report.has_value(), c.report) << c.text;
  }
  // The length 32 is 27 bytes of message, the zero byte and the four bytes of "junk", which must
  // not reach the details.
  auto m = parse_lb_message(std::string("LB_OK reply 9 0 1.2.3.4:2:8\0junk", 32));
  ASSERT_TRUE(m && m->report);
  EXPECT_EQ(m->report->message_id, 9u);
  EXPECT_EQ(m->report->code, "0");
  EXPECT_EQ(m->report->details, "1.2.3.4:2:8");

  for (const char* ignored : {"LB_UP", "LB_UP LB_OK", "hello", ""})
    EXPECT_FALSE(parse_lb_message(ignored)) << ignored;
  // A broken report still asks for the job, and says what was wrong.
  for (const char* broken : {"LB_OK request x 0 a:1:2", "LB_OK request 5"}) {
    // The first text has an id that is no number, the second an id without a code.
    auto b = parse_lb_message(broken);
    ASSERT_TRUE(b) << broken;
    EXPECT_TRUE(b->asks_for_job);
    EXPECT_FALSE(b->report);
    EXPECT_FALSE(b->report_error.empty());
  }
}

TEST(LinkLoadBalancer, OutcomeDetailsAreChecked) {
  auto one = parse_lb_outcome("0", "10.1.2.3:4:99");
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->slave_address, "10.1.2.3");
  EXPECT_EQ(one->slave_number, 4);
  EXPECT_EQ(one->slave_message_id, 99u);
  EXPECT_EQ(parse_lb_outcome("1", "2")->slave_number, 2);
  EXPECT_TRUE(parse_lb_outcome("2", ""));
  EXPECT_TRUE(parse_lb_outcome("-1", "ERROR"));
  struct Bad {
    const char* code;
    const char* details;
  } bad[] = {{"3", ""},      {"x", ""},         {"-1", ""},          {"0", "10.1.2.3:5:1"},
             {"0", ":1:1"},  {"0", "a:1"},      {"0", "a:1:x"},      {"0", "a:1:2:3"},
             {"1", "0"},     {"1", "two"},      {"", ""}};
  // Code 0 needs exactly address, number and id. The address may not be empty, and number 5 is
  // refused where 4 passed above. Code -1 needs its word ERROR, and code 1 a number above zero.
  for (const Bad& b : bad) EXPECT_FALSE(parse_lb_outcome(b.code, b.details)) << b.code << " " << b.details;
}

TEST(LinkLoadBalancer, JobRepliesCarryIdAndPriorityOfApiJobs) {
  // The mark is glued to the priority digit with no separator, so the parser has to cut "api" off
  // before it reads the pieces.
  EXPECT_EQ(build_lb_job_reply("/var/tmp/jobAB12-5-0-3", true), "/var/tmp/jobAB12-5-0-3api");
  // 25 characters and three zero bytes make 28. The padding has to go first, or "api" would not be
  // at the end.
  auto api = parse_lb_job_reply(std::string("/var/tmp/jobAB12-5-0-3api\0\0\0", 28));
  ASSERT_TRUE(api) << api.error();
  EXPECT_TRUE(api->api);
  EXPECT_EQ(api->path, "/var/tmp/jobAB12-5-0-3");
  EXPECT_EQ(api->message_id, 5u);
  EXPECT_EQ(api->priority, 3);

  auto odd_priority = parse_lb_job_reply("/var/tmp/j-5-0-9api");
  // A priority out of range becomes 2, and the reply is still accepted.
  EXPECT_EQ(odd_priority->priority, 2);
  auto no_dash = parse_lb_job_reply("/var/tmp/japi");
  EXPECT_EQ(no_dash->message_id, 0u);
  // Random letters of a temporary name are not the API mark.
  auto plain = parse_lb_job_reply("/var/tmp/xapiQ-0-2");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->api);
  EXPECT_EQ(plain->message_id, 0u);
  EXPECT_EQ(plain->priority, 2);

  EXPECT_TRUE(parse_lb_job_reply(std::string("NOJOBS\0", 7))->no_jobs);
  EXPECT_FALSE(parse_lb_job_reply(""));
  EXPECT_FALSE(parse_lb_job_reply("relative-1-0-2"));
}

TEST(LinkLoadBalancer, SlaveIdListRoundTripsAndStopsAtALineWithoutIds) {
  std::vector<SlaveIds> slaves = {{"10.0.0.1", 0, {11, 12}}, {"10.0.0.2", 3, {13}}};
  std::string text = build_slave_id_info(slaves);
  EXPECT_EQ(text, "10.0.0.1:0;11;12\n10.0.0.2:3;13\n");
  // The third line has no ids and ends the reading, so the well-formed fourth line is not returned
  // either and two entries remain.
  auto back = parse_slave_id_info(text + "10.0.0.3:1\n10.0.0.4:2;99\n");
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].ids, (std::vector<uint32_t>{11, 12}));
  EXPECT_EQ((*back)[1].index, 3);
  EXPECT_TRUE(parse_slave_id_info("")->empty());
  // Unlike a line without ids, a line with a missing index, an empty address or a bad number makes
  // the whole list fail.
  for (const char* bad : {"10.0.0.1;5\n", ":0;5\n", "10.0.0.1:x;5\n", "10.0.0.1:0;5x\n"})
    EXPECT_FALSE(parse_slave_id_info(bad)) << bad;
}

}  // namespace
}  // namespace smsgw::link
