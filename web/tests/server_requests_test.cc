// The two request forms byte for byte and the routing by prefix (the
// exchanges with recording servers are scenario tests: they need the real
// ports).
#include "web/server_requests.h"

#include <gtest/gtest.h>

namespace web {
namespace {

// Checks which server a request goes to and which bytes carry it there. route_request is tried on
// prefixes at their compared length and one character short of it. The two build functions then
// give either a counted header with its text or one fixed buffer, and request_fits and reply_text
// are tried at their size limits. All of it works on strings, with no connection opened.
TEST(Routing, PrefixesComparedOverTheirCounts) {
  struct Case {
    const char* request;
    Server server;
  } cases[] = {
      {"get-sms phone_book 1^|^", Server::msgcore},
      {"add-sms groups g^|^", Server::msgcore},
      {"del-sms groups g^|^", Server::msgcore},
      {"send-sms /tmp/x-0-0-2", Server::msgcore},
      {"edit-sms groups a^|^b^|^", Server::msgcore},
      {"sms-modem-resetall", Server::msgcore},
      {"sms-modem-res", Server::msgcore},
      {"sms-modem-re", Server::confsh},
      {"CSVFILE", Server::msgcore},
      {"CSVEXPORT", Server::msgcore},
      {"CSVEXPOR", Server::confsh},
      {"set-sms-http set-sms-timer 5 ", Server::msgcore},
      {"sms-jobs-cancel 0", Server::msgcore},
      {"sms-jobs-cance 0", Server::confsh},
      {"get-smsx", Server::msgcore},  // seven characters compared
      {"get sntp status", Server::confsh},
      {"", Server::confsh},
  };
  for (const Case& c : cases) EXPECT_EQ(route_request(c.request), c.server) << c.request;
}

TEST(FramedRequest, MarkersBecomeBlanksAndTheHeaderCountsThem) {
  std::vector<std::string> d = build_framed_request("add-sms 1 a*^*b");
  ASSERT_EQ(d.size(), 2u);
  // The count is taken after the markers shrink: the request has 15 characters, the text sent has
  // 13. The header is six bytes, the digits and then NULs.
  EXPECT_EQ(d[0], std::string("13\0\0\0\0", 6));
  EXPECT_EQ(d[1], "add-sms 1 a b");
}

TEST(FixedRequest, AlwaysTheWholeBuffer) {
  // 1023 characters is the longest text that still leaves a NUL in the 1024 bytes.
  for (std::string text : {std::string("get version"), std::string(), std::string(1023, 'x')}) {
    std::string d = build_fixed_request(text);
    ASSERT_EQ(d.size(), 1024u);
    EXPECT_EQ(d.substr(0, text.size()), text);
    EXPECT_EQ(d.substr(text.size()), std::string(1024 - text.size(), '\0'));
  }
}

TEST(RequestFits, RefusesWhatWouldNotArriveAsSent) {
  EXPECT_TRUE(request_fits(std::string(1023, 'x'), Server::confsh));
  EXPECT_FALSE(request_fits(std::string(1024, 'x'), Server::confsh));
  EXPECT_FALSE(request_fits("set a 1\nset b 2", Server::confsh));
  // The explicit length keeps the NUL and the "b" behind it, which a plain literal would lose.
  EXPECT_FALSE(request_fits(std::string("set a\0b", 7), Server::confsh));
  // A newline is accepted for msgcore, though the same byte is refused for confsh above.
  EXPECT_TRUE(request_fits("add-sms trigger preconf_sms enc=0^|^t^|^two\nlines^|^", Server::msgcore));
  EXPECT_FALSE(request_fits(std::string("get-sms\0x", 9), Server::msgcore));
  // "get-sms " has 8 characters, so this is 100000 in all and the next case 99999, the largest
  // count that five digits can show.
  EXPECT_FALSE(request_fits("get-sms " + std::string(99992, 'x'), Server::msgcore));
  EXPECT_TRUE(request_fits("get-sms " + std::string(99991, 'x'), Server::msgcore));
}

TEST(ReplyText, EndsAtTheFirstNulAndAt1023Bytes) {
  EXPECT_EQ(reply_text(std::string("SUCCESS\0junk", 12)), "SUCCESS");
  EXPECT_EQ(reply_text(std::string(1024, 'r')), std::string(1023, 'r'));
  EXPECT_EQ(reply_text(""), "");
}

}  // namespace
}  // namespace web
