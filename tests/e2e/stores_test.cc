// inboxd and outboxd as msgcore, the page generator, the configuration
// manager, the API service and the forwarder meet them: real daemons, real
// sockets, real SQLite files, and the exact bytes of every reply and file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <filesystem>

#include "common-quillon/tests/temp_root.h"
#include "tests/support/harness.h"
#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/msgcore_socket.h"
#include "inboxd/inbox_requests.h"
#include "outboxd/outbox_requests.h"

namespace {

// A received message as msgcore hands it to the inbox store.
std::string inbox_message(smsgw::link::ReceivedSms sms) {
  return smsgw::link::build_store_message(smsgw::link::build_received_sms(sms));
}

using namespace std::string_literals;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using inboxd::host_int32;
using inboxd::ReceivedMessage;

// SELECT on a store's database, rows as "a|b|c" joined by newlines.
std::string query(const Scenario& s, const char* db_path, const char* sql) {
  sqlite3* db = nullptr;
  std::string out;
  // Read-write, so that the journal of a killed daemon can be rolled back
  // as the daemon itself would on its next start.
  if (sqlite3_open_v2(s.path(db_path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return "cannot open";
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!out.empty()) out += "\n";
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (c) out += "|";
        const unsigned char* t = sqlite3_column_text(stmt, c);
        out += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
    }
  } else {
    out = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

std::string inbox(const Scenario& s, const char* sql) { return query(s, "/var/Inbox/Inbox.db", sql); }

// Runs fixed SQL on a database file, as an older version or a full unit
// would have left it.
void prepare_db(const Scenario& s, const char* db_path, const std::string& sql) {
  smsgw::testing_support::run_sql(s.path(db_path), sql);
}

// 2,400 rows of about 330 bytes, one second apart, oldest first: just over
// the size at which a one-modem unit trims.
std::string full_inbox_sql() {
  return "create table inbox (modem_index INTEGER, number varchar(60),iDate datetime, iTime "
         "datetime, sms_txt varchar(281), status varchar(4),enc_type INTEGER);"
         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2399) "
         "INSERT INTO inbox SELECT 1, '+49', '07/10/25', "
         "printf('%02d:%02d:%02d', i / 3600, i / 60 % 60, i % 60), "
         "printf('%04d', i) || substr(replace(hex(zeroblob(160)), '0', 'x'), 1, 300), '1', 0 "
         "FROM n;";
}

int32_t inbox_count(const Scenario& s, int modem_number) {
  auto file = s.read_file("/var/run/inbox_count");
  if (!file || file->size() != 32) return -1;
  return *inboxd::read_host_int32(*file, 4 * (modem_number - 1));
}

std::string listing_row(const std::vector<std::string>& values) {
  std::string row;
  for (size_t i = 0; i < values.size(); ++i) row += (i ? "^|^" : "") + values[i];
  return host_int32(static_cast<int32_t>(row.size())) + row;
}

// inboxd started in a fresh appliance, with msgcore's socket beside it.
class StoresInbox : public ::testing::Test {
 protected:
  void start() {
    inboxd_ = &s_.start("inboxd");
    ASSERT_TRUE(s_.wait_for_file("/var/run/SQL_RECVAPI"));
    msgcore_ = s_.unix_listen("/var/run/INBOXSQL_SMSTEMP");
    pages_ = s_.unix_listen("/var/run/INBOXSQL_HTML_CM_TEMP");
    api_ = s_.unix_listen("/var/run/SQL_RECVAPI_TEMP");
  }
  void send_raw(std::string_view body) {
    ASSERT_TRUE(s_.unix_send_from(msgcore_.get(), "/var/run/INBOXSQL_SMS",
                                  smsgw::link::build_store_header({1, int32_t(body.size())})));
    ASSERT_TRUE(s_.unix_send_from(msgcore_.get(), "/var/run/INBOXSQL_SMS", body));
  }
  void receive_sms(int modem_index, const std::string& text, const std::string& sender = "+4930",
                   const std::string& date = "07/10/25", const std::string& time = "14:30:12",
                   int encoding = 0) {
    int before = inbox_count(s_, modem_index + 1);
    send_raw(inbox_message({modem_index, sender, date, time, text, static_cast<char>('0' + encoding)}));
    ASSERT_TRUE(s_.wait_until([&] { return inbox_count(s_, modem_index + 1) == before + 1; }));
  }
  // A listing round trip: every datagram sent before it to any socket of
  // inboxd has been handled once the next one is read, since one select()
  // pass serves every socket that was ready.
  void sync() { (void)display("display 1 1"); }
  void switch_forwarding(int32_t value) {
    ASSERT_TRUE(s_.unix_send_from(msgcore_.get(), "/var/run/INBOXSQL_SMS",
                                  smsgw::link::build_store_header({4, value})));
  }
  // The reply and the listing file of a display request; the file is
  // removed, as the page generator does.
  std::pair<std::string, std::string> display(const std::string& request) {
    EXPECT_TRUE(s_.unix_send_from(pages_.get(), "/var/run/INBOXSQL_HTML_CM", request + '\0'));
    auto reply = Scenario::receive_text(pages_.get());
    if (!reply) return {"no reply", ""};
    std::string path = inboxd::up_to_nul(*reply).substr(reply->find(' ') + 1).data();
    path = std::string(inboxd::up_to_nul(path));
    auto file = s_.read_file(path);
    s_.remove_file(path);
    return {*reply, file.value_or("no file")};
  }
  // Every chunk of one receive API reply: status and text.
  std::vector<std::pair<int32_t, std::string>> recv(const std::string& request) {
    std::vector<std::pair<int32_t, std::string>> chunks;
    EXPECT_TRUE(s_.unix_send_from(api_.get(), "/var/run/SQL_RECVAPI", request + '\0'));
    for (;;) {
      auto header = Scenario::receive_text(api_.get());
      auto text = header ? Scenario::receive_text(api_.get()) : std::nullopt;
      if (!text || header->size() != 8) {
        chunks.emplace_back(-1, "no reply");
        return chunks;
      }
      int32_t status = *inboxd::read_host_int32(*header, 0);
      int32_t length = *inboxd::read_host_int32(*header, 4);
      EXPECT_EQ(*text, text->substr(0, size_t(length)) + '\0');
      chunks.emplace_back(status, text->substr(0, size_t(length)));
      if (status != 2) return chunks;
    }
  }

  Scenario s_;
  smsgw::test::Process* inboxd_ = nullptr;
  smsgw::UniqueFd msgcore_, pages_, api_;
};

TEST_F(StoresInbox, StoresListsAndClears) {
  start();
  EXPECT_EQ(*s_.read_file("/var/run/inbox_count"), std::string(32, '\0'));
  receive_sms(0, "it's");
  receive_sms(7, "on eight", "+4940", "07/10/26", "09:00:00", 2);
  EXPECT_EQ(inbox(s_, "SELECT * FROM inbox"),
            "1|+4930|07/10/25|14:30:12|it`s|0|0\n8|+4940|07/10/26|09:00:00|on eight|0|2");

  // Bad input: a short message, a header without its message, a modem that
  // does not exist, texts full of separators' neighbours and binary bytes.
  send_raw("SMSG^|^+4930^|^07/10/25^|^14:30:12^|^cut^|^\0"s);
  send_raw("SMSG\x0c^|^+4930^|^07/10/25^|^14:30:12^|^x^|^0^|^\0"s);
  ASSERT_TRUE(s_.unix_send_from(msgcore_.get(), "/var/run/INBOXSQL_SMS",
                                smsgw::link::build_store_header({1, 40})));
  std::string nasty = "\"q\" % `x` ');drop table inbox;--\x01\x7f\x80\xff";
  receive_sms(0, nasty);
  EXPECT_EQ(inbox(s_, "SELECT count(*) FROM inbox"), "3");
  EXPECT_EQ(inbox(s_, "SELECT sms_txt FROM inbox WHERE rowid=3"),
            "\"q\" % `x` `);drop table inbox;--\x01\x7f\x80\xff");

  auto [reply, file] = display("display 1 1");
  EXPECT_TRUE(reply.starts_with("2 /var/tmp/")) << reply;
  EXPECT_TRUE(reply.ends_with("\0"s));
  // Newest first: both rows have the same date and time, so the one stored
  // later comes first.
  EXPECT_EQ(file, listing_row({"1", "+4930", "07/10/25", "14:30:12",
                               "\"q\" % `x` `);drop table inbox;--\x01\x7f\x80\xff", "0", "0"}) +
                      listing_row({"1", "+4930", "07/10/25", "14:30:12", "it`s", "0", "0"}));

  EXPECT_EQ(inbox_count(s_, 1), 2);
  EXPECT_EQ(inbox_count(s_, 8), 1);
  ASSERT_TRUE(s_.unix_send("/var/run/INBOXSQL_HTML_CM", "clear 1\0"s));
  ASSERT_TRUE(s_.wait_until([&] { return inbox_count(s_, 1) == 0; }));
  EXPECT_EQ(inbox_count(s_, 8), 1);
  auto [reply0, file0] = display("display 1 1");
  EXPECT_TRUE(reply0.starts_with("0 /var/tmp/")) << reply0;
  EXPECT_EQ(file0, "");

  // Refused requests get no reply and change nothing.
  for (const char* bad : {"clear x", "clear 1; delete", "display a 1", "display 8 b"})
    ASSERT_TRUE(s_.unix_send("/var/run/INBOXSQL_HTML_CM", std::string(bad) + '\0'));
  auto [reply8, file8] = display("display 8 1");
  EXPECT_TRUE(reply8.starts_with("1 /var/tmp/")) << reply8;
  EXPECT_EQ(file8, listing_row({"8", "+4940", "07/10/26", "09:00:00", "on eight", "0", "2"}));
  EXPECT_TRUE(inboxd_->is_running());
}

TEST_F(StoresInbox, DisplaysRowsElevenToTwentyNewestFirst) {
  start();
  char time[16];
  for (int i = 1; i <= 25; ++i) {
    std::snprintf(time, sizeof time, "10:00:%02d", i);
    receive_sms(1, "m" + std::to_string(i), "+49", "07/10/25", time);
  }
  auto [reply, file] = display("display 2 11");
  EXPECT_TRUE(reply.starts_with("25 /var/tmp/")) << reply;
  std::string want;
  for (int i = 15; i >= 6; --i) {
    std::snprintf(time, sizeof time, "10:00:%02d", i);
    want += listing_row({"2", "+49", "07/10/25", time, "m" + std::to_string(i), "0", "0"});
  }
  EXPECT_EQ(file, want);
}

TEST_F(StoresInbox, ReceiveApiCountsFetchesAndMarksDelivered) {
  ASSERT_TRUE(s_.write_file("/var/config/mdm1_initstrings", "sim_number=+4917\n"));
  start();
  for (int i = 1; i <= 5; ++i) receive_sms(1, i == 1 ? "a+b" : "t" + std::to_string(i));

  const std::string nil6 = "Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^";
  auto count = recv("http^|^querycount^|^" + nil6);
  ASSERT_EQ(count.size(), 1u);
  EXPECT_EQ(count[0], std::make_pair(3, "Count:5"s));

  auto two = recv("recvmsg^|^2^|^" + nil6);  // still the XML layout
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].first, 3);
  std::string row = "<MessageNotification>\r\n<Message_Index>%d</Message_Index>\r\n"
                    "<ModemNumber>2:+4917</ModemNumber>\r\n<SenderNumber>+4930</SenderNumber>\r\n"
                    "<Date>07/10/25</Date>\r\n<Time>14:30:12</Time>\r\n"
                    "<EncodingFlag>ASCII</EncodingFlag>\r\n<Message>%s</Message>\r\n"
                    "</MessageNotification>\r\n";
  char r1[512], r2[512];
  std::snprintf(r1, sizeof r1, row.c_str(), 1, "a%2Bb");
  std::snprintf(r2, sizeof r2, row.c_str(), 2, "t2");
  EXPECT_EQ(two[0].second, "<Response_End>1</Response_End>\r\n"
                           "<Unread_Available>1</Unread_Available>\r\n"
                           "<Msg_Count>02</Msg_Count>\r\n"s +
                               r1 + r2);
  EXPECT_EQ(recv("querycount^|^" + nil6)[0].second, "Count:3");

  auto lines = recv("tcp^|^recvmsg^|^Nil^|^+4930^|^07/10/25^|^Nil^|^14:00:00^|^Nil^|^t4^|^");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second,
            "From: Tessaline iRelay/1.41\r\n1\r\n1\r\n01\r\n"
            "Msg_index_1\r\n+4930\r\n07/10/25\r\n14:30:12\r\nASCII\r\nt4\r\n");
  auto rest = recv("recvmsg^|^Nil^|^" + nil6);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_TRUE(rest[0].second.starts_with("From: Tessaline iRelay/1.41\r\n1\r\n1\r\n02\r\n"));
  auto none = recv("recvmsg^|^Nil^|^" + nil6);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], std::make_pair(3, "From: Tessaline iRelay/1.41\r\n1\r\n0\r\n00\r\n"s));
  EXPECT_EQ(inbox(s_, "SELECT group_concat(status) FROM inbox"), "1,1,1,1,1");

  // Refused requests get no reply; the next good one is answered.
  for (const char* bad : {"recvmsg^|^x^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^", "fetch^|^",
                          "querycount^|^Nil^|^"})
    ASSERT_TRUE(s_.unix_send("/var/run/SQL_RECVAPI", std::string(bad) + '\0'));
  EXPECT_EQ(recv("querycount^|^" + nil6)[0].second, "Count:0");

  // A text filter finds a text with quotes as it was received.
  receive_sms(1, "it's");
  EXPECT_EQ(recv("querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^it's^|^")[0].second, "Count:1");
}

TEST_F(StoresInbox, LongRepliesComeInChunksAndEveryRowIsDeliveredOnce) {
  start();
  for (int i = 0; i < 40; ++i) receive_sms(0, std::string(250, char('a' + i % 26)));
  auto chunks = recv("http^|^recvmsg^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^");
  ASSERT_GT(chunks.size(), 2u);
  size_t rows = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    bool last = i + 1 == chunks.size();
    EXPECT_EQ(chunks[i].first, last ? 3 : 2);
    EXPECT_TRUE(chunks[i].second.starts_with(last ? "<Response_End>1</Response_End>\r\n"
                                                    "<Unread_Available>1</Unread_Available>\r\n"
                                                  : "<Response_End>0</Response_End>\r\n"
                                                    "<Unread_Available>1</Unread_Available>\r\n"));
    EXPECT_NE(chunks[i].second.find("<Message_Index>1</Message_Index>"), std::string::npos);
    size_t n = 0;
    for (size_t p = 0; (p = chunks[i].second.find("<MessageNotification>", p)) != std::string::npos; ++p)
      ++n;
    char nn[40];
    std::snprintf(nn, sizeof nn, "<Msg_Count>%02zu</Msg_Count>", n);
    EXPECT_NE(chunks[i].second.find(nn), std::string::npos);
    EXPECT_LE(chunks[i].second.size(), 4596u + 100);
    rows += n;
  }
  EXPECT_EQ(rows, 40u);
  // The rows are marked once the last chunk is out.
  EXPECT_TRUE(s_.wait_until(
      [&] { return inbox(s_, "SELECT count(*) FROM inbox WHERE status='0'") == "0"; }));
}

TEST_F(StoresInbox, ForwardsThroughTheForwarder) {
  ASSERT_TRUE(s_.write_file("/var/config/http_server_conf", "status=enable\ntimeout=60\n"));
  ASSERT_TRUE(s_.write_file("/var/config/mdm0_initstrings", "sim_number=+4917\n"));
  auto forwarder = s_.unix_listen("/var/run/UNIXSOCKETHTTP");
  // A web server stand-in that notes every SIGUSR2.
  ASSERT_TRUE(s_.write_file("/var/run/boa-standin/boa",
                            "#!/bin/sh\n"
                            "trap 'echo usr2 >> \"$SMSGW_ROOT/var/run/boa-usr2.log\"' USR2\n"
                            // One child, started before it is up: a loop of
                            // sleeps would fork a second "boa" now and then.
                            "sleep 1000 &\n"
                            "touch \"$SMSGW_ROOT/var/run/boa-up\"\n"
                            "while :; do wait; done\n",
                            0755));
  s_.start(s_.path("/var/run/boa-standin/boa"));
  ASSERT_TRUE(s_.wait_for_file("/var/run/boa-up"));
  start();
  ASSERT_TRUE(s_.wait_for_file("/var/run/TEMP_UNIXSOCKETHTTP"));
  receive_sms(0, "one");
  receive_sms(1, "two's");
  receive_sms(0, "three");
  EXPECT_EQ(inbox(s_, "SELECT group_concat(status) FROM inbox"), "2,2,2");

  const std::string notice = "post-sms-modem 2 /var/run/inbox_sms_post_1]|[\0"s;
  auto record = [](const std::string& text) {
    return host_int32(static_cast<int32_t>(text.size() + 1)) + text + '\0';
  };
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "req_sms_data 60\0"s));
  EXPECT_EQ(Scenario::receive_text(forwarder.get()), notice);
  EXPECT_EQ(s_.read_file("/var/run/inbox_sms_post_1"),
            record("1:+4917^|^+4930^|^07/10/25^|^14:30:12^|^one^|^") +
                record("2:NA^|^+4930^|^07/10/25^|^14:30:12^|^two`s^|^") +
                record("1:+4917^|^+4930^|^07/10/25^|^14:30:12^|^three^|^"));
  // Handed over is not delivered: a row is delivered once the forwarder
  // says its server took it, by the record's place in the file. Places the
  // file does not have name nothing.
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "sms_pushed 3 2\0"s));
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "sms_pushed 2 1\0"s));
  ASSERT_TRUE(s_.wait_until(
      [&] { return inbox(s_, "SELECT group_concat(status) FROM inbox") == "2,2,1"; }));
  // A failed batch is simply not confirmed: the next request offers it again.
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "req_sms_data 60\0"s));
  EXPECT_EQ(Scenario::receive_text(forwarder.get()), notice);
  EXPECT_EQ(s_.read_file("/var/run/inbox_sms_post_1"),
            record("1:+4917^|^+4930^|^07/10/25^|^14:30:12^|^one^|^") +
                record("2:NA^|^+4930^|^07/10/25^|^14:30:12^|^two`s^|^"));
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "sms_pushed 0 2\0"s));
  ASSERT_TRUE(s_.wait_until(
      [&] { return inbox(s_, "SELECT group_concat(status) FROM inbox") == "1,1,1"; }));

  // The forwarder takes the file; with nothing waiting, a request for
  // immediate mode makes the next message go out at once.
  s_.remove_file("/var/run/inbox_sms_post_1");
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "req_sms_data 0\0"s));
  sync();
  receive_sms(0, "four");
  EXPECT_EQ(Scenario::receive_text(forwarder.get()), notice);
  EXPECT_EQ(s_.read_file("/var/run/inbox_sms_post_1"),
            record("1:+4917^|^+4930^|^07/10/25^|^14:30:12^|^four^|^"));
  EXPECT_EQ(inbox(s_, "SELECT status FROM inbox WHERE sms_txt='four'"), "2");
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "sms_pushed 0 1\0"s));
  ASSERT_TRUE(s_.wait_until(
      [&] { return inbox(s_, "SELECT status FROM inbox WHERE sms_txt='four'") == "1"; }));
  // Not ready any more: the next one waits.
  receive_sms(0, "five");
  EXPECT_EQ(inbox(s_, "SELECT status FROM inbox WHERE sms_txt='five'"), "2");

  // Forwarding off: the request socket goes, messages stay unread.
  switch_forwarding(1);  // no change: nothing happens
  switch_forwarding(0);
  ASSERT_TRUE(s_.wait_for_no_file("/var/run/TEMP_UNIXSOCKETHTTP"));
  ASSERT_TRUE(s_.wait_for_text_in_file("/var/run/boa-usr2.log", "usr2"));
  receive_sms(0, "six");
  EXPECT_EQ(inbox(s_, "SELECT status FROM inbox WHERE sms_txt='six'"), "0");
  switch_forwarding(1);
  ASSERT_TRUE(s_.wait_for_file("/var/run/TEMP_UNIXSOCKETHTTP"));
  ASSERT_TRUE(s_.wait_until([&] { return s_.read_file("/var/run/boa-usr2.log") == "usr2\nusr2\n"; }));
  // Switched on again the forwarder is not ready until it asks.
  receive_sms(0, "seven");
  EXPECT_EQ(inbox(s_, "SELECT status FROM inbox WHERE sms_txt='seven'"), "2");
}

TEST_F(StoresInbox, AMessageWhoseNoticeIsLostStaysWaiting) {
  ASSERT_TRUE(s_.write_file("/var/config/http_server_conf", "status=enable\n"));
  auto forwarder = s_.unix_listen("/var/run/UNIXSOCKETHTTP");
  start();
  ASSERT_TRUE(s_.wait_for_file("/var/run/TEMP_UNIXSOCKETHTTP"));
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "req_sms_data 0\0"s));
  sync();
  forwarder.reset();  // the forwarder is gone before the message comes
  s_.remove_file("/var/run/UNIXSOCKETHTTP");
  receive_sms(0, "lost?");
  EXPECT_EQ(inbox(s_, "SELECT status FROM inbox"), "2");
  // The forwarder comes back: the next message goes out alone, and the one
  // whose notice was lost follows with the next data request, so that each
  // reaches the forwarder once.
  forwarder = s_.unix_listen("/var/run/UNIXSOCKETHTTP");
  receive_sms(0, "next");
  auto record = [](const std::string& text) {
    return host_int32(static_cast<int32_t>(text.size() + 1)) + text + '\0';
  };
  ASSERT_TRUE(Scenario::receive_text(forwarder.get()));
  EXPECT_EQ(s_.read_file("/var/run/inbox_sms_post_1"),
            record("1:NA^|^+4930^|^07/10/25^|^14:30:12^|^next^|^"));
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "sms_pushed 0 1\0"s));
  s_.remove_file("/var/run/inbox_sms_post_1");
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "req_sms_data 0\0"s));
  ASSERT_TRUE(Scenario::receive_text(forwarder.get()));
  EXPECT_EQ(s_.read_file("/var/run/inbox_sms_post_1"),
            record("1:NA^|^+4930^|^07/10/25^|^14:30:12^|^lost?^|^"));
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "sms_pushed 0 1\0"s));
  ASSERT_TRUE(s_.wait_until(
      [&] { return inbox(s_, "SELECT group_concat(status) FROM inbox") == "1,1"; }));
}

TEST_F(StoresInbox, AConfirmationNamesTheRecordInboxdAppendedBehindOthers) {
  ASSERT_TRUE(s_.write_file("/var/config/http_server_conf", "status=enable\n"));
  auto forwarder = s_.unix_listen("/var/run/UNIXSOCKETHTTP");
  start();
  ASSERT_TRUE(s_.wait_for_file("/var/run/TEMP_UNIXSOCKETHTTP"));
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "req_sms_data 0\0"s));
  // Two listings: the second is served in a later pass than the request,
  // which removes the forward file.
  sync();
  sync();
  // A record that is no row of the store is already in the file (as the
  // forwarder appends a single record): the message is the second record.
  std::string other = "9:NA^|^S^|^d^|^t^|^not a row^|^"s;
  ASSERT_TRUE(s_.write_file("/var/run/inbox_sms_post_1",
                            host_int32(static_cast<int32_t>(other.size() + 1)) + other + '\0'));
  receive_sms(0, "mine");
  ASSERT_TRUE(Scenario::receive_text(forwarder.get()));
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "sms_pushed 0 1\0"s));
  sync();
  sync();
  EXPECT_EQ(inbox(s_, "SELECT status FROM inbox WHERE sms_txt='mine'"), "2");
  ASSERT_TRUE(s_.unix_send_from(forwarder.get(), "/var/run/TEMP_UNIXSOCKETHTTP", "sms_pushed 1 1\0"s));
  ASSERT_TRUE(s_.wait_until(
      [&] { return inbox(s_, "SELECT status FROM inbox WHERE sms_txt='mine'") == "1"; }));
}

TEST_F(StoresInbox, UpgradesASixColumnDatabase) {
  prepare_db(s_, "/var/Inbox/Inbox.db",
             "create table inbox (modem_index INTEGER, number varchar(60),iDate "
             "datetime, iTime datetime, sms_txt varchar(281), status varchar(4));"
             "insert into inbox values (1,'+49','07/01/01','10:00:00','old','0');"
             "insert into inbox values (2,'+48','07/01/02','11:00:00',NULL,'1');");
  start();
  EXPECT_EQ(inbox(s_, "SELECT * FROM inbox"),
            "1|+49|07/01/01|10:00:00|old|0|0\n2|+48|07/01/02|11:00:00|none|1|0");
  // The counts file shows the rows from the start.
  EXPECT_EQ(*s_.read_file("/var/run/inbox_count"),
            host_int32(1) + host_int32(1) + std::string(24, '\0'));
  EXPECT_NE(inbox(s_, "SELECT sql FROM sqlite_master WHERE name='inbox'").find("enc_type INTEGER"),
            std::string::npos);
  auto [reply, file] = display("display 1 1");
  EXPECT_TRUE(reply.starts_with("1 /var/tmp/"));
  EXPECT_EQ(file, listing_row({"1", "+49", "07/01/01", "10:00:00", "old", "0", "0"}));
}

TEST_F(StoresInbox, TrimsTheOldestWhenTheFileGrowsTooBig) {
  prepare_db(s_, "/var/Inbox/Inbox.db", full_inbox_sql());
  ASSERT_GE(std::filesystem::file_size(s_.path("/var/Inbox/Inbox.db")), 819200u);
  start();
  receive_sms(0, "newest", "+4930", "07/10/25", "14:30:12");
  // 70% of 2,400 go, the oldest first; the new message comes after.
  EXPECT_EQ(inbox(s_, "SELECT count(*), min(iTime), max(iTime) FROM inbox"),
            "721|00:28:00|14:30:12");
  EXPECT_EQ(inbox_count(s_, 1), 721);
  EXPECT_LT(std::filesystem::file_size(s_.path("/var/Inbox/Inbox.db")), 409600u);
}

TEST_F(StoresInbox, KilledDuringABurstKeepsEveryStoredMessage) {
  start();
  // msgcore's burst, from a thread of its own so that inboxd is killed in
  // the middle of it; the sends fail once it is gone.
  std::atomic<bool> stop{false};
  std::thread burst([&] {
    auto fd = smsgw::unix_dgram_socket();
    for (int i = 0; i < 5000 && !stop; ++i) {
      std::string body = inbox_message(
          {0, "+49", "07/10/25", "10:00:00", "burst " + std::to_string(i), '0'});
      if (!smsgw::unix_send_to(fd.get(), "/var/run/INBOXSQL_SMS",
                               smsgw::link::build_store_header({1, int32_t(body.size())})) ||
          !smsgw::unix_send_to(fd.get(), "/var/run/INBOXSQL_SMS", body))
        break;
    }
  });
  bool reached = s_.wait_until([&] { return inbox_count(s_, 1) >= 30; });
  ASSERT_TRUE(inboxd_->signal(SIGKILL));
  inboxd_->wait_exit();
  stop = true;
  burst.join();
  ASSERT_TRUE(reached);
  int32_t counted = inbox_count(s_, 1);
  std::string stored = inbox(s_, "SELECT count(*) FROM inbox");
  EXPECT_GE(std::stoi(stored), counted);
  // Whatever was stored is whole, in order, and served after a restart.
  EXPECT_EQ(inbox(s_, "SELECT count(*) FROM inbox WHERE sms_txt = 'burst ' || (rowid - 1)"), stored);
  EXPECT_EQ(inbox(s_, "PRAGMA integrity_check"), "ok");
  for (const char* socket : {"/var/run/INBOXSQL_SMS", "/var/run/INBOXSQL_HTML_CM", "/var/run/SQL_RECVAPI"})
    s_.remove_file(socket);  // left behind by the killed process
  start();
  auto [reply, file] = display("display 1 1");
  EXPECT_TRUE(reply.starts_with(stored + " /var/tmp/")) << reply;
}

TEST_F(StoresInbox, ACorruptDatabaseIsReportedAndTheRestServed) {
  ASSERT_TRUE(s_.write_file("/var/Inbox/Inbox.db", std::string(8192, 'Z')));
  start();
  send_raw(inbox_message({0, "+49", "07/10/25", "10:00:00", "x", '0'}));
  ASSERT_TRUE(s_.wait_until([&] { return inboxd_->stderr_text().find("SQL error: insert") != std::string::npos; }));
  auto [reply, file] = display("display 1 1");
  EXPECT_TRUE(reply.starts_with("0 /var/tmp/")) << reply;
  EXPECT_EQ(recv("querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^")[0].second, "Count:0");
  EXPECT_TRUE(inboxd_->is_running());
}

TEST_F(StoresInbox, AnUnwritableDatabaseIsReportedAndStillListed) {
  // Made by a first run, then made read-only below the daemon: each case
  // has a mount namespace of its own.
  start();
  receive_sms(0, "kept");
  inboxd_->stop();
  for (const char* socket : {"/var/run/INBOXSQL_SMS", "/var/run/INBOXSQL_HTML_CM", "/var/run/SQL_RECVAPI"})
    s_.remove_file(socket);
  std::string db = s_.path("/var/Inbox/Inbox.db");
  // Only inside the scenario's own mount namespace, where the test is PID 1.
  if (::getpid() != 1) GTEST_SKIP() << "not in a namespace of its own";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{db};
  if (::mount(db.c_str(), db.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, db.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    GTEST_SKIP() << "no read-only bind mount here";
  start();
  send_raw(inbox_message({0, "+49", "07/10/25", "10:00:00", "refused", '0'}));
  ASSERT_TRUE(s_.wait_until(
      [&] { return inboxd_->stderr_text().find("SQL error: insert") != std::string::npos; }));
  auto [reply, file] = display("display 1 1");
  EXPECT_TRUE(reply.starts_with("1 /var/tmp/")) << reply;
  EXPECT_EQ(file, listing_row({"1", "+4930", "07/10/25", "14:30:12", "kept", "0", "0"}));
  EXPECT_EQ(recv("querycount^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^Nil^|^")[0].second, "Count:1");
  EXPECT_TRUE(inboxd_->is_running());
  inboxd_->stop();
}

TEST(StoresStart, FailsClearlyWithoutTheDatabaseDirectory) {
  Scenario s;
  for (const char* program : {"inboxd", "outboxd"}) {
    std::filesystem::remove_all(s.path(std::string(program) == "inboxd" ? "/var/Inbox" : "/var/Outbox"));
    smsgw::test::Process* p = nullptr;
    EXPECT_EQ(s.run(program, {}, &p), 1) << program;
    EXPECT_NE(p->stderr_text().find("Can't open database: "), std::string::npos) << program;
    EXPECT_EQ(s.run(program, {"--bogus"}), 2) << program;
    EXPECT_EQ(s.run(program, {"--help"}), 0) << program;
  }
}

// --- outboxd -------------------------------------------------------------

std::string outbox(const Scenario& s, const char* sql) {
  return query(s, "/var/Outbox/Outbox.db", sql);
}

class StoresOutbox : public ::testing::Test {
 protected:
  void start() {
    outboxd_ = &s_.start("outboxd");
    ASSERT_TRUE(s_.wait_for_file("/var/run/SQL_HTML_CM"));
    pages_ = s_.unix_listen("/var/run/SQL_HTML_CM_TEMP");
  }
  std::string count_file() { return s_.read_file("/var/run/outbox_count").value_or("none"); }
  void add(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(s_.write_file(path, bytes));
    ASSERT_TRUE(s_.unix_send("/var/run/SQL_SMS", "add " + path + '\0'));
    ASSERT_TRUE(s_.wait_for_no_file(path));
  }
  std::pair<std::string, std::string> display(const std::string& request) {
    EXPECT_TRUE(s_.unix_send_from(pages_.get(), "/var/run/SQL_HTML_CM", request + '\0'));
    auto reply = Scenario::receive_text(pages_.get());
    if (!reply) return {"no reply", ""};
    std::string path(inboxd::up_to_nul(reply->substr(reply->find(' ') + 1)));
    auto file = s_.read_file(path);
    s_.remove_file(path);
    return {*reply, file.value_or("no file")};
  }
  Scenario s_;
  smsgw::test::Process* outboxd_ = nullptr;
  smsgw::UniqueFd pages_;
};

TEST_F(StoresOutbox, StoresRecordFilesAndListsPerUser) {
  start();
  EXPECT_EQ(count_file(), "0");
  add("/var/tmp/rec1", outboxd::build_record_file(",A,B", 0, 1, 11, "it's", "bob"));
  ASSERT_TRUE(s_.wait_until([&] { return count_file() == "1"; }));
  std::string row = outbox(s_, "SELECT * FROM outbox");
  ASSERT_EQ(row.size(), std::string("11|bob|A,B|it`s|2026/12/20:10:00:00|Local|1").size()) << row;
  EXPECT_TRUE(row.starts_with("11|bob|A,B|it`s|"));
  EXPECT_TRUE(row.ends_with("|Local|1"));
  std::string d_time = row.substr(16, 19);
  EXPECT_EQ(d_time[4], '/');
  EXPECT_EQ(d_time[10], ':');

  // A short record file and a missing one are skipped, the short one deleted.
  add("/var/tmp/rec2", outboxd::build_record_file(",C", 5, 0, 12, "hello", "carol").substr(0, 20));
  ASSERT_TRUE(s_.unix_send("/var/run/SQL_SMS", "add /var/tmp/missing\0"s));
  // A path outside the temporary directories is not touched.
  ASSERT_TRUE(s_.write_file("/var/config/keep", "x"));
  ASSERT_TRUE(s_.unix_send("/var/run/SQL_SMS", "add /var/config/keep\0"s));
  // Nor through a directory link that someone left in /tmp.
  std::filesystem::create_directories(s_.path("/tmp"));
  std::filesystem::create_directory_symlink(s_.path("/var/config"), s_.path("/tmp/cfg"));
  ASSERT_TRUE(s_.unix_send("/var/run/SQL_SMS", "add /tmp/cfg/keep\0"s));
  add("/var/tmp/rec3", outboxd::build_record_file(",C", 5, 2, 13, "\"%^|x\x80", "carol"));
  ASSERT_TRUE(s_.wait_until([&] { return count_file() == "2"; }));
  EXPECT_TRUE(s_.exists("/var/config/keep"));

  auto [reply, file] = display("display bob 0");
  EXPECT_TRUE(reply.starts_with("1 /var/tmp/")) << reply;
  EXPECT_EQ(file, listing_row({"11", "bob", "A,B", "it`s", d_time, "Local", "1"}));
  auto [all, all_file] = display("display admin 0");
  EXPECT_TRUE(all.starts_with("2 /var/tmp/")) << all;
  std::string carol_time = outbox(s_, "SELECT d_time FROM outbox WHERE msgid=13");
  EXPECT_EQ(all_file,
            listing_row({"13", "carol", "C", "\"%^|x\x80", carol_time, "Multiple Slaves", "2"}) +
                file);

  ASSERT_TRUE(s_.unix_send("/var/run/SQL_HTML_CM", "display bob x\0"s));
  ASSERT_TRUE(s_.unix_send("/var/run/SQL_HTML_CM", "clear carol\0"s));
  ASSERT_TRUE(s_.wait_until([&] { return count_file() == "1"; }));
  ASSERT_TRUE(s_.unix_send("/var/run/SQL_HTML_CM", "clear admin\0"s));
  ASSERT_TRUE(s_.wait_until([&] { return count_file() == "0"; }));
  EXPECT_EQ(outbox(s_, "SELECT count(*) FROM outbox"), "0");
  EXPECT_TRUE(outboxd_->is_running());
}

// Record paths that name no record file msgcore wrote: each is refused and
// reported, nothing is stored or deleted, and the daemon goes on (before,
// a directory ended it, a FIFO blocked it and a link was followed).
TEST_F(StoresOutbox, RecordPathsThatAreNoPlainFileAreRefusedAndTheStoreGoesOn) {
  start();
  std::string record = outboxd::build_record_file(",A", 0, 0, 7, "secret", "bob");
  ASSERT_TRUE(s_.write_file("/var/config/elsewhere", record));
  std::filesystem::create_directories(s_.path("/tmp/adir"));
  ASSERT_TRUE(s_.make_fifo("/tmp/fifo"));
  std::filesystem::create_symlink("/dev/zero", s_.path("/tmp/zero"));
  std::filesystem::create_symlink(s_.path("/var/config/elsewhere"), s_.path("/var/tmp/link"));
  std::filesystem::create_symlink(s_.path("/var/config/elsewhere"), s_.path("/tmp/link"));
  ASSERT_TRUE(s_.write_file("/var/tmp/huge", std::string((1 << 20) + 1, 'x')));
  for (const char* path : {"/tmp/adir", "/tmp/fifo", "/tmp/zero", "/var/tmp/link", "/tmp/link",
                           "/var/tmp/huge"})
    ASSERT_TRUE(s_.unix_send("/var/run/SQL_SMS", "add "s + path + '\0')) << path;
  // A good record after them is stored: the daemon neither ended nor hangs.
  add("/var/tmp/good", outboxd::build_record_file(",B", 0, 0, 8, "fine", "bob"));
  ASSERT_TRUE(s_.wait_until([&] { return count_file() == "1"; }));
  EXPECT_EQ(outbox(s_, "SELECT msgid FROM outbox"), "8");
  EXPECT_EQ(s_.read_file("/var/config/elsewhere"), record);
  for (const char* kept : {"/tmp/adir", "/tmp/fifo", "/var/tmp/huge"})
    EXPECT_TRUE(s_.exists(kept)) << kept;
  EXPECT_TRUE(std::filesystem::is_symlink(s_.path("/var/tmp/link")));
  auto [reply, file] = display("display admin 0");
  EXPECT_TRUE(reply.starts_with("1 /var/tmp/")) << reply;
  EXPECT_TRUE(outboxd_->is_running());
  std::string err = outboxd_->stderr_text();
  EXPECT_NE(err.find("/tmp/adir: not a regular file"), std::string::npos) << err;
  EXPECT_NE(err.find("/var/tmp/link: a symbolic link, not followed"), std::string::npos) << err;
  EXPECT_NE(err.find("/var/tmp/huge: larger than"), std::string::npos) << err;
}

// API message ids use all 32 bits; a text holding the listing separator
// keeps its row apart from the next.
TEST_F(StoresOutbox, LargeApiIdsAndSeparatorsInTextsListIntact) {
  start();
  add("/var/tmp/big", outboxd::build_record_file(",A", 0, 0, static_cast<int32_t>(0xFFFFFFF0u),
                                                 "a^|^b", "bob"));
  ASSERT_TRUE(s_.wait_until([&] { return count_file() == "1"; }));
  EXPECT_EQ(outbox(s_, "SELECT msgid, sms_txt FROM outbox"), "4294967280|a^|^b");
  auto [reply, file] = display("display bob 0");
  std::string d_time = outbox(s_, "SELECT d_time FROM outbox");
  EXPECT_EQ(file, listing_row({"4294967280", "bob", "A", "a^ |^b", d_time, "Local", "0"}));
}

TEST_F(StoresOutbox, DisplaysBobsRowsElevenToTwenty) {
  start();
  for (int i = 1; i <= 25; ++i) {
    std::string path = "/var/tmp/r" + std::to_string(i);
    add(path, outboxd::build_record_file(",N", 0, 0, i, "m", "bob"));
    ASSERT_TRUE(s_.wait_until([&] { return count_file() == std::to_string(i); }));
  }
  auto [reply, file] = display("display bob 10");
  EXPECT_TRUE(reply.starts_with("25 /var/tmp/")) << reply;
  // Rows stored within one second share d_time; the later one comes first.
  std::string ids;
  for (size_t p = 0; p < file.size();) {
    int32_t len = *inboxd::read_host_int32(file, p);
    std::string r = file.substr(p + 4, size_t(len));
    ids += r.substr(0, r.find("^|^")) + ",";
    p += 4 + size_t(len);
  }
  EXPECT_EQ(ids, "15,14,13,12,11,10,9,8,7,6,");
}

TEST_F(StoresOutbox, TrimsTheOldestWhenTheFileGrowsTooBig) {
  prepare_db(s_, "/var/Outbox/Outbox.db",
             "create table outbox (msgid INTEGER,user varchar(51),sms_to long,sms_txt "
             "varchar(1400),d_time datetime,hdled varchar(18),enc_type INTEGER );"
             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2399) "
             "INSERT INTO outbox SELECT i, 'admin', 'A', "
             "substr(replace(hex(zeroblob(160)), '0', 'x'), 1, 300), "
             "printf('2008/01/01:%02d:%02d:%02d', i / 3600, i / 60 % 60, i % 60), 'Local', 0 "
             "FROM n;");
  ASSERT_GE(std::filesystem::file_size(s_.path("/var/Outbox/Outbox.db")), 819200u);
  start();
  EXPECT_EQ(count_file(), "2400");
  add("/var/tmp/newest", outboxd::build_record_file(",B", 0, 0, 9999, "newest", "admin"));
  ASSERT_TRUE(s_.wait_until([&] { return count_file() == "721"; })) << count_file();
  EXPECT_EQ(outbox(s_, "SELECT min(msgid), max(msgid) FROM outbox"), "1680|9999");
}

TEST_F(StoresOutbox, UpgradesTheOldLayoutWithHdledSecond) {
  prepare_db(s_, "/var/Outbox/Outbox.db",
             "create table outbox (msgid INTEGER,hdled varchar(18),user "
             "varchar(51),sms_to long,sms_txt varchar(1400),d_time datetime);"
             "insert into outbox values (7,'Slave2','bob','A','hi',"
             "'2008/01/02:03:04:05');");
  start();
  EXPECT_EQ(outbox(s_, "SELECT * FROM outbox"), "7|bob|A|hi|2008/01/02:03:04:05|Slave2|0");
  EXPECT_EQ(count_file(), "1");
}

}  // namespace
