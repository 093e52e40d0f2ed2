// Hostile datagrams on each socket of the inbox store: store headers that
// lie about what follows, messages with metacharacters in every field,
// page, receive-API and forwarder requests with numbers out of range and
// words that are no numbers. After each table inboxd stores and lists a real
// message, answers the receive API, keeps its table whole, ran nothing and
// changed no file outside its own.
#include <gtest/gtest.h>

#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/msgcore_socket.h"
#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"

namespace {

using namespace std::string_literals;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using namespace smsgw::test::hostile;

std::string message(const smsgw::link::ReceivedSms& sms) {
  return smsgw::link::build_store_message(smsgw::link::build_received_sms(sms));
}

std::string header(int32_t type, int32_t value) {
  return smsgw::link::build_store_header({type, value});
}

class HostileInboxd : public ::testing::Test {
 protected:
  Scenario s;
  smsgw::UniqueFd msgcore, pages, api, forwarder;
  smsgw::test::Process* inboxd = nullptr;
  int serial = 0;
  HostileRun run{s, {"/var/Inbox/", "/var/run/inbox_count", "/var/tmp/store",
                     "/var/run/inbox_sms_post_1", "/var/run/inbox_forward_rows",
                     "/var/run/TEMP_UNIXSOCKETHTTP"}};

  void SetUp() override {
    ASSERT_TRUE(s.write_file("/var/config/http_server_conf", "status=enable\n"));
    inboxd = &s.start("inboxd");
    ASSERT_TRUE(s.wait_for_unix_socket("/var/run/TEMP_UNIXSOCKETHTTP"));
    msgcore = s.unix_listen("/var/run/INBOXSQL_SMSTEMP");
    pages = s.unix_listen("/var/run/INBOXSQL_HTML_CM_TEMP");
    api = s.unix_listen("/var/run/SQL_RECVAPI_TEMP");
    forwarder = s.unix_listen("/var/run/UNIXSOCKETHTTP");
    ASSERT_TRUE(msgcore && pages && api && forwarder);
    run.watch(*inboxd);
    run.probe("a message stored and listed", [&] { return stores_a_message(); });
    run.probe("a receive API count", [&] { return answers_the_api(); });
    run.probe("a forwarder data request", [&] { return answers_the_forwarder(); });
  }

  // A full socket queue is waited out: the tables are about what inboxd
  // makes of each datagram, not about a flood.
  void send(int from, const char* to, std::string_view d) {
    ASSERT_TRUE(s.wait_until([&] { return s.unix_send_from(from, to, d); }, Millis(10000))) << to;
    drain_replies();
  }
  // Replies are read as they come, as the real peers read them, so that
  // inboxd never waits on a full reply socket (each of its sends waits up to
  // 5 s). All but the one a probe awaits.
  void drain_replies(int awaited = -1) {
    for (int fd : {pages.get(), api.get(), forwarder.get()})
      while (fd != awaited && Scenario::receive(fd, Millis(0))) {
      }
  }
  void to_store(std::string_view d) { send(msgcore.get(), "/var/run/INBOXSQL_SMS", d); }
  void to_pages(std::string_view d) { send(pages.get(), "/var/run/INBOXSQL_HTML_CM", d); }
  void to_api(std::string_view d) { send(api.get(), "/var/run/SQL_RECVAPI", d); }
  void to_forwarder_socket(std::string_view d) {
    send(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", d);
  }

  // Replies of earlier requests may still be queued: the one asked for is
  // the first that holds the text. inboxd may still be answering the table's
  // last requests: their replies are read meanwhile.
  std::optional<std::string> reply_holding(int fd, const std::string& text) {
    for (int quiet = 0; quiet < 100; ++quiet) {  // 5 s without a reply
      drain_replies(fd);
      while (auto d = Scenario::receive_text(fd, Millis(50))) {
        if (d->find(text) != std::string::npos) return d;
        quiet = 0;
      }
    }
    return std::nullopt;
  }

  // Stored messages wait for the forwarder (status 2), so the listing is
  // what shows them.
  bool stores_a_message() {
    std::string text = "real message " + std::to_string(++serial);
    std::string body = message({0, "+4930", "07/10/25", "14:30:12", text, '0'});
    const char* to = "/var/run/INBOXSQL_SMS";
    if (!s.unix_send_from(msgcore.get(), to, header(1, int32_t(body.size()))) ||
        !s.unix_send_from(msgcore.get(), to, body))
      return false;
    return s.wait_until([&] { return lists(text); }, Millis(10000));
  }

  bool lists(const std::string& text) {
    if (!s.unix_send_from(pages.get(), "/var/run/INBOXSQL_HTML_CM", "display 1 1\0"s)) return false;
    auto reply = reply_holding(pages.get(), " /var/tmp/");
    if (!reply) return false;
    std::string path = reply->substr(reply->find(' ') + 1);
    path = path.substr(0, path.find('\0'));
    bool listed = s.read_file(path).value_or("").find(text) != std::string::npos;
    s.remove_file(path);  // as the page generator does
    return listed;
  }

  bool answers_the_api() {
    std::string ask = "tcp^|^querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^";
    return s.unix_send_from(api.get(), "/var/run/SQL_RECVAPI", ask + '\0') &&
           reply_holding(api.get(), "Count:").has_value();
  }

  bool answers_the_forwarder() {
    if (!s.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "req_sms_data 0\0"s))
      return false;
    return reply_holding(forwarder.get(), "post-sms-modem").has_value();
  }
};

TEST_F(HostileInboxd, StoreDatagramsThatLieOrCarryMetacharacters) {
  std::vector<std::string> inputs;
  // Headers whose message never comes, headers after headers, lengths that
  // do not match, types that do not exist.
  for (int32_t value : {0, -1, 7, 1 << 30, INT32_MIN}) inputs.push_back(header(1, value));
  inputs.push_back(header(4, 1));
  inputs.push_back(header(99, 5));
  inputs.push_back(header(-1, -1));
  inputs.push_back("\x01\0\0"s);
  inputs.push_back(std::string(9000, 'S'));
  for (const std::string& v : field_values()) {
    inputs.push_back(header(1, 1 << 20));
    inputs.push_back(message({0, v, "07/10/25", "14:30:12", "t", '0'}));
    inputs.push_back(header(1, 3));
    inputs.push_back(message({7, "+1", v, v, v, '2'}));
  }
  inputs.push_back(header(1, 40));
  inputs.push_back("SMSG\xff^|^+1^|^d^|^t^|^x^|^0^|^"s);
  inputs.push_back(header(1, 40));
  inputs.push_back("SMSG\x08^|^+1^|^d^|^t^|^x^|^9^|^"s);
  inputs.push_back(header(1, 40));
  inputs.push_back("SMSG^|^^|^^|^^|^^|^"s);
  inputs.push_back(header(1, 10));
  inputs.push_back("\0\0\0\0\0\0\0\0\0\0"s);
  inputs.push_back(header(4, 0));
  inputs.push_back(header(4, 1));
  run.table("store socket", inputs, [&](const std::string& d) { to_store(d); });
}

TEST_F(HostileInboxd, PageRequestsWithBadNumbersChangeNothing) {
  ASSERT_TRUE(stores_a_message());
  std::vector<std::string> inputs = {
      "display", "display ", "display 1", "display 0 1", "display 9 1", "display -1 1",
      "display 1 -5", "display 1 99999999999999999999", "display 1 2147483647",
      "display 99999999999 1", "display 1 1 1", "display 1\n1", "display 1 0x10",
      "display 2 1\0junk"s, "display " + std::string(600, '1') + " 1", "clear", "clear ",
      "clear 0", "clear 9", "clear -1", "clear 1x", "clear 1 ", " clear 1", "clear 1\n",
      "clear 1;", "clear ../../var/config", "clear 01a", "clear 2147483648", "\0clear 1"s,
  };
  for (const std::string& v : field_values()) {
    inputs.push_back("display " + v + " 1");
    inputs.push_back("display 1 " + v);
    inputs.push_back("clear " + v);
  }
  run.table("page socket", inputs, [&](const std::string& d) { to_pages(d + '\0'); });
}

TEST_F(HostileInboxd, ReceiveApiRequestsWithMetacharactersInEveryFilter) {
  ASSERT_TRUE(stores_a_message());
  std::vector<std::string> inputs = {
      "querycount", "recvmsg", "http^|^", "tcp^|^", "^|^^|^^|^", "recvmsg^|^-1^|^",
      "recvmsg^|^99999999999999999999^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^",
      "recvmsg^|^abc^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^",
      "http^|^http^|^querycount^|^", std::string(600, 'q'),
  };
  for (const std::string& v : field_values()) {
    inputs.push_back("tcp^|^querycount^|^" + v + "^|^Nil^|^Nil^|^Nil^|^Nil^|^" + v + "^|^");
    inputs.push_back("http^|^querycount^|^Nil^|^" + v + "^|^" + v + "^|^" + v + "^|^" + v +
                     "^|^Nil^|^");
    // A recvmsg that matches nothing real: the real messages stay unread.
    inputs.push_back("recvmsg^|^" + v + "^|^" + v + "^|^Nil^|^Nil^|^Nil^|^Nil^|^" + v + "^|^");
  }
  run.table("receive API socket", inputs, [&](const std::string& d) { to_api(d + '\0'); });
}

TEST_F(HostileInboxd, ForwarderRequestsOutOfRangeAreRefusedQuickly) {
  ASSERT_TRUE(stores_a_message());
  std::vector<std::string> inputs = {
      "req_sms_data", "req_sms_data ", "req_sms_data -1", "req_sms_data 99999999999999999999",
      "req_sms_data 1\n2", "sms_pushed", "sms_pushed 0", "sms_pushed -1 1", "sms_pushed 0 0",
      "sms_pushed 9223372036854775807 1", "sms_pushed 1 9223372036854775807",
      "sms_pushed 0 9223372036854775807", "sms_pushed 4611686018427387904 4611686018427387904",
      "sms_pushed 0 1 2", std::string(600, 'r'),
  };
  for (const std::string& v : field_values()) {
    inputs.push_back("req_sms_data " + v);
    inputs.push_back("sms_pushed " + v + " 1");
  }
  run.table("forwarder socket", inputs,
            [&](const std::string& d) { to_forwarder_socket(d + '\0'); });
}

}  // namespace
