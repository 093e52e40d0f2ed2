/*
 * Checks how a server's answer is read and judged. HeaderReader takes the bytes one at a time
 * until the header is complete, evaluate_http_header() turns the header into a verdict, and
 * tcp_reply_ok() judges the plain TCP reply.
 */
#include "forwarder/reply.h"

#include <gtest/gtest.h>

namespace forwarder {
namespace {

// feed() returns true on the byte that completes the header, so *used is the index of that byte,
// or the size of the input if the header never ended.
std::string read_header(std::string_view bytes, size_t* used = nullptr) {
  HeaderReader reader;
  size_t i = 0;
  while (i < bytes.size() && !reader.feed(bytes[i])) ++i;
  if (used) *used = i;
  return reader.header();
}

TEST(ForwarderResponseHeader, EndsAtTheFirstEmptyLine) {
  size_t used = 0;
  std::string bytes = "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nbody that is never read";
  EXPECT_EQ(read_header(bytes, &used), "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n");
  EXPECT_EQ(used, bytes.find("body") - 1);
  EXPECT_EQ(read_header("A\n\nB"), "A\n\n");           // bare LF line ends too
  EXPECT_EQ(read_header("A\r\n\r\r\nB"), "A\r\n\r\r\n");  // CR is no content
  std::string flood(100000, 'x');
  EXPECT_EQ(read_header(flood).size(), kMaxResponseHeader);  // a bounded header
}

TEST(ForwarderResponseHeader, OnlyStatus200OfAnHttpLineDelivers) {
  struct Case {
    const char* header;
    bool delivered;
    // The quoted remainder starts after the first word: "hello there world" gives "there world".
    // "ICY 200 OK" is noted as non-HTTP and not delivered, yet has no status failure.
    std::optional<std::string> non_http;
    std::optional<std::string> failure;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", true, {}, {}},
      {"\n\nHTTP/1.0 200 OK\r\n\r\n", true, {}, {}},
      {"  http/1.1   200\r\n\r\n", true, {}, {}},
      {"HTTP/1.1 404 Not Found\r\n\r\n", false, {}, "404 Not Found"},
      {"HTTP/1.1 500 Internal Server Error\n\n", false, {}, "500 Internal Server Error"},
      {"HTTP/1.1 503\r\n\r\n", false, {}, "Invalid Response"},
      {"HTTP/1.1\r\n\r\n", false, {}, "Invalid Response"},
      {"", false, "Got a non-HTTP response. The first line was:", "Invalid Response"},
      {"hello there world\r\n\r\n", false, "Got a non-HTTP response. The first line was:there world",
       "Invalid Response"},
      {"ICY 200 OK\r\n\r\n", false, "Got a non-HTTP response. The first line was:200 OK", {}},
  };
  for (const Case& c : cases) {
    HttpVerdict v = evaluate_http_header(c.header);
    EXPECT_EQ(v.delivered, c.delivered) << c.header;
    EXPECT_EQ(v.non_http, c.non_http) << c.header;
    EXPECT_EQ(v.status_failure, c.failure) << c.header;
  }
}

TEST(ForwarderTcpReply, OnlyALeadingOkDelivers) {
  EXPECT_TRUE(tcp_reply_ok("OK"));
  EXPECT_TRUE(tcp_reply_ok("OK\r\nmore"));
  EXPECT_FALSE(tcp_reply_ok("ERROR"));
  // The comparison starts at the first byte and minds case.
  EXPECT_FALSE(tcp_reply_ok(" OK"));
  EXPECT_FALSE(tcp_reply_ok("ok"));
  EXPECT_FALSE(tcp_reply_ok(""));
}

}  // namespace
}  // namespace forwarder
