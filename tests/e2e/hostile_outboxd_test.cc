// Hostile datagrams on the outbox store's sockets beyond the record paths
// (their table is StoresOutbox.RecordPathsThatAreNoPlainFile...): record
// files with metacharacters in every field, display and clear requests with
// users and offsets of any shape. After each table outboxd stores and lists
// a real record, the real user's rows are all there, nothing ran and no file
// outside its own changed.
#include <gtest/gtest.h>

#include "outboxd/outbox_requests.h"
#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"

namespace {

using namespace std::string_literals;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using namespace smsgw::test::hostile;

class HostileOutboxd : public ::testing::Test {
 protected:
  Scenario s;
  smsgw::UniqueFd pages;
  int serial = 0;
  HostileRun run{s, {"/var/Outbox/", "/var/run/outbox_count", "/var/tmp/"}};

  void SetUp() override {
    run.watch(s.start("outboxd"));
    ASSERT_TRUE(s.wait_for_unix_socket("/var/run/SQL_HTML_CM"));
    pages = s.unix_listen("/var/run/SQL_HTML_CM_TEMP");
    ASSERT_TRUE(pages);
    run.probe("a real record stored and listed", [&] { return stores_a_record(); });
  }

  void send(const char* to, std::string_view d) {
    ASSERT_TRUE(s.wait_until([&] { return s.unix_send_from(pages.get(), to, d); }, Millis(10000)));
    while (Scenario::receive(pages.get(), Millis(0))) {
    }
  }

  // The listing of a user, or "" when none came.
  std::string listing(const std::string& user) {
    while (Scenario::receive(pages.get(), Millis(0))) {
    }
    if (!s.unix_send_from(pages.get(), "/var/run/SQL_HTML_CM", "display " + user + " 0\0"s))
      return "";
    auto reply = Scenario::receive_text(pages.get(), Millis(5000));
    if (!reply || reply->find(" /var/tmp/") == std::string::npos) return "";
    std::string path = reply->substr(reply->find(' ') + 1);
    path = path.substr(0, path.find('\0'));
    std::string file = s.read_file(path).value_or("");
    s.remove_file(path);  // as the page generator does
    return reply->substr(0, reply->find(' ')) + " " + file;
  }

  // Every real record stays listed for its user.
  bool stores_a_record() {
    std::string text = "real record " + std::to_string(++serial);
    std::string path = "/var/tmp/real" + std::to_string(serial);
    if (!s.write_file(path, outboxd::build_record_file(",5551", 0, 0, serial, text, "bob")) ||
        !s.unix_send("/var/run/SQL_SMS", "add " + path + '\0'))
      return false;
    return s.wait_until([&] {
      std::string l = listing("bob");
      return l.starts_with(std::to_string(serial) + " ") && l.find(text) != std::string::npos;
    }, Millis(10000));
  }
};

TEST_F(HostileOutboxd, RecordFilesWithMetacharactersInEveryField) {
  ASSERT_TRUE(stores_a_record());
  std::vector<std::string> inputs;
  int n = 0;
  for (const std::string& v : field_values()) {
    for (const std::string& record :
         {outboxd::build_record_file("," + v, 0, 0, 900 + n, "t", "eve"),
          outboxd::build_record_file(",1", 0, 2, 900 + n, v, v),
          outboxd::build_record_file(v, -1, 7, -1, v, "eve"),
          outboxd::build_record_file(",1", 0, 0, 1, "t", "eve").substr(0, 11) + v}) {
      std::string path = "/var/tmp/hostile" + std::to_string(n++);
      ASSERT_TRUE(s.write_file(path, record));
      inputs.push_back("add " + path);
    }
  }
  run.table("record files", inputs,
            [&](const std::string& d) { send("/var/run/SQL_SMS", d + '\0'); });
}

TEST_F(HostileOutboxd, DisplayAndClearRequestsOfAnyShape) {
  ASSERT_TRUE(stores_a_record());
  std::vector<std::string> inputs = {
      "display", "display ", "display bob", "display bob -1", "display bob 99999999999999999999",
      "display bob 0x10", "display  0", "clear", "clear ", "clear  bob", "clear bob ", "clear %",
      "clear *", "clear _", "\0clear bob"s, "clear bob\x01", std::string(600, 'c'),
  };
  for (const std::string& v : field_values()) {
    inputs.push_back("display " + v + " 0");
    inputs.push_back("display bob " + v);
    if (v != "bob") inputs.push_back("clear " + v);
  }
  run.table("display and clear", inputs, [&](const std::string& d) {
    send("/var/run/SQL_HTML_CM", d + '\0');
  });
  // None of them cleared bob's rows.
  EXPECT_TRUE(listing("bob").starts_with(std::to_string(serial) + " "));
}

}  // namespace
