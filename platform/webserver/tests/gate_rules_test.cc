// The page gate's rules: the request, the session, the per-request file.
#include "platform/webserver/gate_rules.h"

#include <gtest/gtest.h>

namespace webserver {
namespace {

TEST(PageRequest, IdFirstThenDecodedParameters) {
  // The id is taken off the front, so the parameters begin with the decoded "[null]".
  auto r = parse_page_request("/smsPhone.html", "3101&%5Bnull%5D&11&5");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->page, "smsPhone.html");
  EXPECT_EQ(r->id, 3101);
  EXPECT_EQ(r->parameters, (std::vector<std::string>{"[null]", "11", "5"}));

  r = parse_page_request("/home.html", "3101?3101");  // the id a redirect appended again
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 3101);
  EXPECT_TRUE(r->parameters.empty());

  // Four ways to have no id: an empty query, a word without leading digits, an empty first word,
  // and eleven digits, one more than the parser takes. Each is still a valid request, as public
  // pages need no id.
  for (const char* query : {"", "abc", "&1", "99999999999"}) {
    r = parse_page_request("/home.html", query);
    ASSERT_TRUE(r) << query;
    EXPECT_EQ(r->id, std::nullopt) << query;
  }
  // "zz" is not hexadecimal, so the escape is kept and the request is not refused.
  EXPECT_EQ(parse_page_request("/a.html", "1&x%zz")->parameters, std::vector<std::string>{"x%zz"});
}

TEST(PageRequest, RefusedRequests) {
  std::string many = "1";
  // Seventeen parameters after the id, one above kMaxPageParameters.
  for (int i = 0; i < 17; ++i) many += "&p";
  // The first five fail on the script name: slashes inside it, no leading slash, nothing before
  // ".html", the wrong ending. The last two have a good name but decode to a newline and a NUL.
  for (auto [script, query] : {std::pair{"/../etc/passwd.html", "1"}, {"/sub/home.html", "1"},
                               {"home.html", "1"}, {"/.html", "1"}, {"/home.htm", "1"},
                               {"/home.html", "1&a%0Ab"}, {"/home.html", "1&a%00"}})
    EXPECT_FALSE(parse_page_request(script, query)) << script << " " << query;
  EXPECT_FALSE(parse_page_request("/home.html", many));
}

TEST(Session, KnownIdFromItsOwnAddressOnly) {
  // The fields used here are address, user and id, in that order; session_of returns the whole
  // record, from which the gate takes the user.
  std::vector<web::SessInfo> table{{"10.0.0.1", "admin", 3101, 0}, {"10.0.0.2", "sam", 4000, 0}};
  EXPECT_EQ(session_of(table, 3101, "10.0.0.1")->user, "admin");
  // The id is in the table, but the address belongs to the other record, so the result is the same
  // as for an unknown id.
  EXPECT_FALSE(session_of(table, 3101, "10.0.0.2"));  // someone else's id
  EXPECT_FALSE(session_of(table, 3102, "10.0.0.1"));
  EXPECT_FALSE(session_of({}, 3101, "10.0.0.1"));
  EXPECT_TRUE(is_public_page("login.html"));
  EXPECT_TRUE(is_public_page("index.html"));
  EXPECT_FALSE(is_public_page("home.html"));
}

TEST(Session, TimeoutAndRequestFile) {
  EXPECT_EQ(parse_session_timeout("600"), std::chrono::seconds(600));
  EXPECT_EQ(parse_session_timeout("30\n"), std::chrono::seconds(30));
  EXPECT_EQ(parse_session_timeout(""), std::chrono::seconds(kDefaultTimeoutSeconds));
  // "0" is a number but not a positive one, so it gives the default just as text without digits
  // does.
  EXPECT_EQ(parse_session_timeout("0"), std::chrono::seconds(kDefaultTimeoutSeconds));
  EXPECT_EQ(parse_session_timeout("x"), std::chrono::seconds(kDefaultTimeoutSeconds));
  EXPECT_EQ(build_request_session_file("10.0.0.1", "admin"), "RADDR=10.0.0.1\nusername=admin\n");
  EXPECT_EQ(activity_path(3101), "/var/run/web_sessions/3101");
}

}  // namespace
}  // namespace webserver
