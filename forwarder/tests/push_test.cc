// The push against real servers on the loopback: each test's server is a
// thread that accepts one connection and behaves as its case says.
#include "forwarder/push.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "common-quillon/time_scale.h"

namespace forwarder {
namespace {

// Reduces the events to their kinds, in the order they occurred, so that a whole push can be
// compared with one list.
std::vector<Happening> happenings(const PushOutcome& o) {
  std::vector<Happening> out;
  for (const auto& e : o.events) out.push_back(e.happening);
  return out;
}

// A listener on 127.0.0.1 whose one connection is handed to `serve`.
class LoopbackServer {
 public:
  // The port is left at 0, so the kernel picks a free one and getsockname() tells which. Listening
  // starts before the thread does, so a client can connect even if accept() has not been reached
  // yet.
  explicit LoopbackServer(std::function<void(int)> serve) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, serve] {
      int c = ::accept(fd_, nullptr, nullptr);
      // Reached when the destructor shuts the listener down before a client came; serve is then
      // not called.
      if (c < 0) return;
      serve(c);
      ::close(c);
    });
  }
  // The shutdown wakes an accept() that is still waiting, without which the join would hang. The
  // descriptor is closed only after the join, so the thread cannot meet a reused number.
  ~LoopbackServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_;
  int port_ = 0;
  std::thread thread_;
};

// Reads what the client sends until it has sent `size` bytes.
std::string receive(int fd, size_t size) {
  std::string got;
  char buf[4096];
  while (got.size() < size) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // End of stream or an error ends the loop early, and the caller gets what came so far.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The result of the write is dropped on purpose, as the client may stop reading before the text is
// through.
void send_text(int fd, std::string_view text) {
  (void)!::write(fd, text.data(), text.size());
}

// Shrinks the waits to a hundredth: the nominal 30 seconds for an answer become 0.3 seconds. The
// scale is reloaded after each change of the variable, also in TearDown, so that later tests run
// at the normal scale.
class ForwarderPush : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SMSGW_TIME_SCALE", "0.01", 1);
    smsgw::reload_time_scale_for_tests();
  }
  void TearDown() override {
    ::unsetenv("SMSGW_TIME_SCALE");
    smsgw::reload_time_scale_for_tests();
  }
  // The length of 2 counts just the final CR LF, as the body is empty.
  const std::string request_ = "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n\r\n";
};

TEST(ForwarderPushSteps, FollowInOrderAndEndOnTheFirstFailure) {
  EXPECT_EQ(next_step(PushStep::kResolve, true), PushStep::kOpen);
  EXPECT_EQ(next_step(PushStep::kConnect, true), PushStep::kWrite);
  EXPECT_EQ(next_step(PushStep::kWrite, true), PushStep::kAwaitAnswer);
  EXPECT_EQ(next_step(PushStep::kAwaitAnswer, true), PushStep::kDone);
  EXPECT_EQ(next_step(PushStep::kConnect, false), PushStep::kDone);
  // kDone is final: even a success leads nowhere else.
  EXPECT_EQ(next_step(PushStep::kDone, true), PushStep::kDone);
}

TEST_F(ForwarderPush, AnHttpServerThatSays200GetsTheExactBytes) {
  // Written by the server thread. The inner block ends with the server's destructor, whose join
  // makes the read after it free of a race.
  std::string got;
  {
    LoopbackServer server([&](int c) {
      got = receive(c, request_.size());
      send_text(c, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    PushOutcome o = Push({true, "127.0.0.1", server.port()}, request_).run();
    EXPECT_TRUE(o.delivered);
    EXPECT_EQ(happenings(o), std::vector<Happening>{Happening::kWritten});
  }
  EXPECT_EQ(got, request_);
}

TEST_F(ForwarderPush, AServerNameIsLookedUp) {
  // "localhost" is no dotted address, so this push takes the lookup path of resolve_server().
  LoopbackServer server([&](int c) {
    receive(c, request_.size());
    send_text(c, "HTTP/1.1 200 OK\r\n\r\n");
  });
  EXPECT_TRUE(Push({true, "localhost", server.port()}, request_).run().delivered);
}

TEST_F(ForwarderPush, ServersThatFailAreTold) {
  struct Case {
    const char* what;
    std::function<void(int)> serve;
    // A line that is not HTTP gives two events, kNonHttp and then kBadStatus. The silent server
    // sleeps 0.6 seconds, twice the scaled wait, so the client gives up first.
    std::vector<Happening> happened;
    bool answered;
  } cases[] = {
      {"404", [&](int c) { receive(c, request_.size()); send_text(c, "HTTP/1.1 404 Not Found\r\n\r\n"); },
       {Happening::kWritten, Happening::kBadStatus}, true},
      {"a non-HTTP line", [&](int c) { receive(c, request_.size()); send_text(c, "hello\r\n\r\n"); },
       {Happening::kWritten, Happening::kNonHttp, Happening::kBadStatus}, true},
      {"closes early", [&](int c) { receive(c, 5); },
       {Happening::kWritten, Happening::kNoResponse}, false},
      {"never answers", [&](int c) { receive(c, request_.size()); ::usleep(600000); },
       {Happening::kWritten, Happening::kNoResponse}, false},
      {"megabytes without an end",
       [&](int c) {
         receive(c, request_.size());
         // One MiB without an empty line: the client must stop at its header limit and judge what
         // it has, so this counts as answered.
         std::string flood(1 << 20, 'x');
         send_text(c, flood);
       },
       {Happening::kWritten, Happening::kNonHttp, Happening::kBadStatus}, true},
  };
  for (const Case& c : cases) {
    LoopbackServer server(c.serve);
    PushOutcome o = Push({true, "127.0.0.1", server.port()}, request_).run();
    EXPECT_FALSE(o.delivered) << c.what;
    EXPECT_EQ(o.answered, c.answered) << c.what;
    EXPECT_EQ(happenings(o), c.happened) << c.what;
  }
}

TEST_F(ForwarderPush, TcpRepliesAreJudgedByTheirFirstChunk) {
  for (const char* reply : {"OK", "ERROR"}) {
    LoopbackServer server([&](int c) {
      receive(c, 4);
      send_text(c, reply);
    });
    PushOutcome o = Push({false, "127.0.0.1", server.port()}, "DATA").run();
    bool ok = std::string(reply) == "OK";
    EXPECT_EQ(o.delivered, ok);
    std::vector<Happening> expected{Happening::kWritten, Happening::kReplyReceived};
    if (!ok) expected.push_back(Happening::kReplyNotOk);
    EXPECT_EQ(happenings(o), expected) << reply;
    // The detail carries the server's text unchanged.
    EXPECT_EQ(o.events[1].detail, reply);
  }
}

TEST_F(ForwarderPush, NoServerOrNoNumberIsAFailedConnect) {
  // The server is gone at the end of the block, which leaves a port number on which nothing
  // listens.
  std::string closed_port;
  { LoopbackServer gone([](int) {}); closed_port = gone.port(); }
  // Text that is no valid port number is reported just like a refused connection, not as an event
  // of its own.
  for (const std::string& port : {closed_port, std::string("http"), std::string("0")}) {
    PushOutcome o = Push({true, "127.0.0.1", port}, request_).run();
    EXPECT_FALSE(o.delivered);
    EXPECT_EQ(happenings(o), std::vector<Happening>{Happening::kConnectFailed}) << port;
  }
}

}  // namespace
}  // namespace forwarder
