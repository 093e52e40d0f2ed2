/*
 * Checks the API service's text handling from end to end without touching files or sockets:
 * decoded fields become send, trigger or receive requests, and these become the strings passed to
 * msgcore, inboxd or the client. Expected strings are written out in full, so a change of
 * separator, order or error code in those formats fails here. The credential check runs on a users
 * list held in memory.
 */
#include "platform/apiservice/api_requests.h"

#include <gtest/gtest.h>

#include "platform/apiservice/inbox_relay.h"
#include "platform/apiservice/sms_users.h"
#include "platform/apiservice/submit.h"

namespace apiservice {
namespace {

// A request that parses as it stands, with one number in "+" form and one without. Tests change
// their own copy, so a refusal comes from the field they changed.
Fields send_fields() {
  return {{"user", "ops"}, {"password", "pw"}, {"to", "+4477001,5550"}, {"text", "Hello"}};
}

TEST(ApiRequests, SendTakesNumbersTextAndDefaults) {
  auto r = parse_send(send_fields());
  ASSERT_TRUE(r.value);
  EXPECT_EQ(r.value->numbers, (std::vector<std::string>{"+4477001", "5550"}));
  EXPECT_EQ(r.value->text, "Hello");
  EXPECT_EQ(r.value->encoding, 0);
  EXPECT_EQ(r.value->priority, 2);
  EXPECT_EQ(r.value->modem, 0);
}

// One field is spoilt at a time, which ties each code to its cause: no recipients at all gives
// 607, a malformed one among them 606. The separators "^|^" and ")|(" are refused inside values
// because the users list and the job file are split at them.
TEST(ApiRequests, HostileOrMissingSendFieldsAreRefusedWithTheirCode) {
  struct Case {
    const char* key;
    std::string value;  // "<absent>" removes the field
    int code;
  };
  const Case cases[] = {
      {"user", "<absent>", 602},         {"password", "<absent>", 602},
      {"user", "a^|^b", 601},            {"text", "<absent>", 602},
      {"to", "<absent>", 607},           {"to", "", 607},
      {"to", "12a4", 606},               {"to", "1,,2", 606},
      {"to", "+", 606},                  {"to", std::string(51, '1'), 606},
      {"text", std::string(4097, 'x'), 604}, {"text", "a)|(b", 602},
      {"enc", "3", 615},                 {"enc", "x", 615},
      {"priority", "0", 602},            {"priority", "4", 602},
      {"modem", "9", 613},               {"modem", "-1", 613},
  };
  for (const Case& c : cases) {
    Fields f = send_fields();
    if (c.value == "<absent>") f.erase(c.key);
    else f[c.key] = c.value;
    auto r = parse_send(f);
    EXPECT_FALSE(r.value) << c.key << "=" << c.value;
    EXPECT_EQ(r.error.code, c.code) << c.key << "=" << c.value;
  }
  Fields many = send_fields();
  std::string to;
  // 2001 different four-digit numbers, 1000 to 3000, each well formed, so only their count can
  // cause the refusal.
  for (int i = 0; i < 2001; ++i) to += (i ? "," : "") + std::to_string(1000 + i);
  many["to"] = to;
  EXPECT_EQ(parse_send(many).error.code, 605);
}

TEST(ApiRequests, TriggerRequestsNameTheirKindAndNoRecipients) {
  Fields f{{"user", "ops"}, {"password", "pw"}, {"text", "ALERT"}, {"type", "broadcast"}};
  auto r = parse_trigger(f);
  ASSERT_TRUE(r.value);
  // The trigger is the word that hand_to_msgcore() puts after "send-sms" in place of "api".
  EXPECT_EQ(r.value->trigger, "api2");
  EXPECT_TRUE(r.value->numbers.empty());
  f["type"] = "action";
  EXPECT_EQ(parse_trigger(f).value->trigger, "api3");
  f["type"] = "other";
  EXPECT_EQ(parse_trigger(f).error.code, 602);
  f.erase("type");
  EXPECT_EQ(parse_trigger(f).error.code, 602);
}

TEST(ApiRequests, RepliesAreOneLineWithCodeAndText) {
  EXPECT_EQ(send_reply(17), "OK 17\r\n");
  EXPECT_EQ(status_reply(17, 6), "OK 17 6 Distributed to Slave\r\n");
  EXPECT_EQ(error_reply(ApiError{601}), "Err: 601 Authentication Failed\r\n");
  EXPECT_EQ(http_status_of(ApiError{601}), 401);
  EXPECT_EQ(http_status_of(ApiError{5}), 404);
}

TEST(ApiRequests, QueriesAndLinesAreDecoded) {
  // Covers the decoding edges: "+" is a space but "%2B" a plus, the first of two equal keys wins,
  // and an incomplete escape stays as written.
  Fields f = parse_query("user=a%20b&text=x+y%2B&to=1&to=2&empty=&bad=%4");
  EXPECT_EQ(f["user"], "a b");
  EXPECT_EQ(f["text"], "x y+");
  EXPECT_EQ(f["to"], "1");
  EXPECT_EQ(f["empty"], "");
  EXPECT_EQ(f["bad"], "%4");
  auto line = parse_line_request("/api/status?id=3\r\n");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->name, "status");
  EXPECT_EQ(line->query, "id=3");
  EXPECT_FALSE(parse_line_request("GET / HTTP/1.1\r\n"));
}

TEST(ApiRequests, ReceivePullsBecomeInboxRequests) {
  Fields f{{"user", "u"}, {"password", "p"}, {"from", "5550"}, {"limit", "2"}};
  auto q = parse_recv(f, false);
  ASSERT_TRUE(q.value);
  // Unset filters are sent as "Nil" so that the later ones keep their places. The count request
  // below leaves the limit out, although the fields hold one.
  EXPECT_EQ(build_recv_request(*q.value, true),
            "http^|^recvmsg^|^2^|^5550^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^");
  auto c = parse_recv(f, true);
  ASSERT_TRUE(c.value);
  EXPECT_EQ(build_recv_request(*c.value, false),
            "tcp^|^querycount^|^5550^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^");
  // A filter that would change how inboxd splits the request is refused.
  for (const char* bad : {"a^b", "a|b", "Nil", ""}) {
    // A literal "Nil" is refused as well, since inboxd could not tell it from an unset filter.
    Fields h = f;
    h["text"] = bad;
    EXPECT_FALSE(parse_recv(h, false).value) << bad;
  }
  Fields l = f;
  l["limit"] = "0";
  EXPECT_FALSE(parse_recv(l, false).value);
}

TEST(ApiRequests, SubmittedJobCarriesUserTextAndNumbers) {
  SendRequest r{"ops", "pw", {"111", "222"}, "Hi there", 1, 2, 0, ""};
  // Both lengths count what follows them: 8 for "Hi there", and 12 for two numbers of three
  // digits, each with its three-character separator. The password, priority and modem do not
  // appear in the text.
  EXPECT_EQ(submitted_job_text(r),
            "ops)|(1)|(8)|(Hi there)|(NUMBER:12:111^|^222^|^)|(NAME:0:)|(GROUP:0:");
}

TEST(ApiRequests, CredentialsAreCheckedAgainstTheStoredHash) {
  // "secret" hashed with SHA-512 crypt and a fixed salt.
  std::string users =
      "ann^|^$6$saltsalt$TVLlQcbpFVof5W3Yz4DTP6gRstiNuHwwTt6GLc1E5n0U0aDehy0S5knV8wiOQSpT0Y77vwPZN"
      ".Pq.H91p5hVO1^|^1\nbob^|^plain^|^1\n\ncarl^|^x^|^1\n";
  EXPECT_TRUE(user_matches(users, "ann", "secret"));
  EXPECT_TRUE(user_matches(users, "bob", "plain"));
  EXPECT_FALSE(user_matches(users, "bob", "Plain"));
  EXPECT_FALSE(user_matches(users, "ann", "wrong"));
  // The empty line before carl ends the list, so his entry is not reached even though the name is
  // there.
  EXPECT_FALSE(user_matches(users, "carl", "x"));  // after the list's end
  EXPECT_FALSE(user_matches(users, "nobody", ""));
}

}  // namespace
}  // namespace apiservice
