// cli_set_parameter against recording servers on the real ports: what each
// server receives, byte for byte, and what comes back.
#include <gtest/gtest.h>

#include <future>

#include "tests/support/harness.h"
#include "web/cgi_common_api.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Scenario;

constexpr int kId = 3101;

class WebRequests : public ::testing::Test {
 protected:
  Scenario s;
  smsgw::UniqueFd msgcore = s.udp_listen(web::kMsgcorePort);
  smsgw::UniqueFd confsh = s.udp_listen(web::kConfshPort);

  void SetUp() override {
    ASSERT_TRUE(msgcore && confsh);
    ASSERT_TRUE(s.write_file(web::kSessionFile,
                             web::build_sess_record({"127.0.0.1", "admin", kId, 0})));
  }
  // The call runs on a helper thread while the test plays the server.
  std::future<std::string> call(std::string request, int id = kId, web::RequestOptions o = {}) {
    return std::async(std::launch::async, [=] { return web::cli_set_parameter(request, id, o); });
  }
};

TEST_F(WebRequests, FramedRequestReachesMsgcoreAsTwoDatagrams) {
  auto reply = call("add-sms 1 a*^*b");
  auto header = Scenario::receive(msgcore.get());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->bytes, std::string("13\0\0\0\0", 6));
  auto text = Scenario::receive(msgcore.get());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bytes, "add-sms 1 a b");
  // The reply goes back to where the text came from.
  ASSERT_TRUE(smsgw::reply_to(msgcore.get(), *text, "SUCCESS"));
  EXPECT_EQ(reply.get(), "SUCCESS");
  EXPECT_FALSE(Scenario::receive(confsh.get(), Millis(50)));
}

TEST_F(WebRequests, FixedRequestReachesConfshAs1024Bytes) {
  auto reply = call("get version");
  auto request = Scenario::receive(confsh.get());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->bytes, "get version" + std::string(1013, '\0'));
  std::string answer = "ERROR:Port is in use";
  answer.resize(1024, '\0');
  ASSERT_TRUE(smsgw::reply_to(confsh.get(), *request, answer));
  EXPECT_EQ(reply.get(), "ERROR:Port is in use");
  EXPECT_FALSE(Scenario::receive(msgcore.get(), Millis(50)));
}

TEST_F(WebRequests, UnknownSessionSendsNothing) {
  for (const char* request : {"get-sms groups 1^|^", "get version"})
    EXPECT_EQ(web::cli_set_parameter(request, kId + 1), "TIMEOUT") << request;
  EXPECT_EQ(web::cli_set_parameter("get version", 0), "TIMEOUT");
  EXPECT_FALSE(Scenario::receive(msgcore.get(), Millis(50)));
  EXPECT_FALSE(Scenario::receive(confsh.get(), Millis(50)));
}

TEST_F(WebRequests, NoWaitAnswersAtOnceAndSilenceIsBounded) {
  EXPECT_EQ(web::cli_set_parameter("set reboot", kId, {.no_wait = true}), "SUCCESS");
  EXPECT_TRUE(Scenario::receive(confsh.get()));
  // Nobody answers: the bounded wait (scaled) ends with the no-reply text.
  std::string reply = web::cli_set_parameter("get version", kId);
  EXPECT_EQ(reply, web::kNoReply);
  EXPECT_TRUE(reply.starts_with("TIMEOUT"));
  // A caller may bound its wait more tightly.
  EXPECT_EQ(web::cli_set_parameter("get version", kId, {.reply_wait = smsgw::seconds(1)}), web::kNoReply);
}

TEST_F(WebRequests, RequestsThatWouldArriveChangedAreNotSent) {
  EXPECT_EQ(web::cli_set_parameter(std::string(1024, 'x'), kId), web::kBadRequest);
  EXPECT_EQ(web::cli_set_parameter("set a 1\nset b 2", kId), web::kBadRequest);
  EXPECT_EQ(web::cli_set_parameter(std::string("get-sms\0x", 9), kId), web::kBadRequest);
  EXPECT_FALSE(Scenario::receive(msgcore.get(), Millis(50)));
  EXPECT_FALSE(Scenario::receive(confsh.get(), Millis(50)));
}

}  // namespace

namespace {

// A caller's own socket serves one request after another; a late reply to a
// request that was given up is not taken for the next one's.
TEST_F(WebRequests, ACallersSocketCarriesRequestsInTurn) {
  smsgw::UniqueFd own = smsgw::udp_socket();
  web::RequestOptions o{.socket = own.get()};
  auto first = call("get version", kId, o);
  auto request = Scenario::receive(confsh.get());
  ASSERT_TRUE(request);
  ASSERT_TRUE(smsgw::reply_to(confsh.get(), *request, "1.0"));
  EXPECT_EQ(first.get(), "1.0");
  // The second request is answered twice: an old answer first, then its own.
  ASSERT_TRUE(smsgw::reply_to(confsh.get(), *request, "stale"));
  auto second = call("get spanned-sms", kId, o);
  request = Scenario::receive(confsh.get());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->bytes.substr(0, 15), "get spanned-sms");
  ASSERT_TRUE(smsgw::reply_to(confsh.get(), *request, "3"));
  EXPECT_EQ(second.get(), "3");
}

}  // namespace
