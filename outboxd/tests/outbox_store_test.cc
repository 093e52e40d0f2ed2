// The outbox database on a real SQLite file under a temporary root.
#include "outboxd/outbox_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "stores/store_text.h"
#include "common-quillon/root_path.h"
#include "common-quillon/appliance_files.h"
#include "common-quillon/tests/temp_root.h"

namespace outboxd {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary root with the database and user list directories. A test can use
// sql() to lay down an old table before the store opens it, then look at the result through the
// store's own calls.
class OutboxStoreTest : public smsgw::testing_support::TempRoot {
 protected:
  OutboxStoreTest() : TempRoot({"/var/Outbox", "/var/config"}) {}

  // Raw SQL and std::filesystem need the real path with the root in front, while the store and
  // replace_file take appliance paths.
  std::string db_file() const { return root_ + "/var/Outbox/Outbox.db"; }
  void sql(const std::string& text) { smsgw::testing_support::run_sql(db_file(), text); }
  // hdled and encoding keep the defaults of OutboxRecord; the text follows from the id, so id 7
  // gets "m7".
  static OutboxRecord rec(int id, std::string user, std::string d_time) {
    OutboxRecord r;
    r.msgid = id;
    r.user = std::move(user);
    r.numbers = "A";
    r.text = "m" + std::to_string(id);
    r.d_time = std::move(d_time);
    return r;
  }};

TEST_F(OutboxStoreTest, UpgradesTheLayoutWithHdledSecond) {
  // The table lacks enc_type and has hdled second. Row 5 adds NULLs, so one upgrade shows both the
  // moved column and the filled defaults.
  sql("create table outbox (msgid INTEGER,hdled varchar(18),user varchar(51),sms_to long,"
      "sms_txt varchar(1400),d_time datetime);"
      "insert into outbox values (4,'Slave2','bob','A,B','hi','2008/01/02:03:04:05');"
      "insert into outbox values (5,NULL,NULL,'C','yo','2008/01/03:03:04:05');");
  OutboxStore store;
  std::string error;
  ASSERT_TRUE(store.open(&error)) << error;
  auto rows = store.page("admin", 0);
  ASSERT_EQ(rows.size(), 2u);
  using Row = std::vector<std::optional<std::string>>;
  // Row 5 has the later d_time and so comes first, with admin, Local and 0 filled in.
  EXPECT_EQ(rows[0], (Row{"5", "admin", "C", "yo", "2008/01/03:03:04:05", "Local", "0"}));
  EXPECT_EQ(rows[1], (Row{"4", "bob", "A,B", "hi", "2008/01/02:03:04:05", "Slave2", "0"}));
}

TEST_F(OutboxStoreTest, UpgradesASixColumnTableInItsOwnOrder) {
  // The second column here is user, so the columns keep their places and only enc_type has to be
  // added.
  sql("create table outbox (msgid INTEGER,user varchar(51),sms_to long,sms_txt varchar(1400),"
      "d_time datetime,hdled varchar(18));"
      "insert into outbox values (4,'bob','A','hi','2008/01/02:03:04:05','Slave1');");
  OutboxStore store;
  std::string error;
  ASSERT_TRUE(store.open(&error)) << error;
  auto rows = store.page("bob", 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][5], "Slave1");
  EXPECT_EQ(rows[0][6], "0");
}

TEST_F(OutboxStoreTest, PerUserPagesAndClearing) {
  OutboxStore store;
  std::string error;
  ASSERT_TRUE(store.open(&error));
  char d_time[32];
  for (int i = 1; i <= 25; ++i) {
    // The seconds rise with the id, so newest first means highest id first. Odd ids give bob 13
    // rows and even ids give carol 12.
    std::snprintf(d_time, sizeof d_time, "2026/12/20:10:00:%02d", i);
    ASSERT_TRUE(store.store(rec(i, i % 2 ? "bob" : "carol", d_time)));
  }
  auto ids = [&](const std::string& user, long offset) {
    std::string out;
    for (const auto& row : store.page(user, offset)) out += *row[0] + ",";
    return out;
  };
  EXPECT_EQ(ids("admin", 0), "25,24,23,22,21,20,19,18,17,16,");
  EXPECT_EQ(ids("bob", 0), "25,23,21,19,17,15,13,11,9,7,");
  // Ten of bob's 13 rows lie before this offset, which leaves three.
  EXPECT_EQ(ids("bob", 10), "5,3,1,");
  // The administrator's pages (every user's rows) to their end as well.
  EXPECT_EQ(ids("admin", 10), "15,14,13,12,11,10,9,8,7,6,");
  EXPECT_EQ(ids("admin", 20), "5,4,3,2,1,");
  // An offset equal to the number of rows gives an empty page, not an error.
  EXPECT_EQ(ids("admin", 25), "");
  EXPECT_EQ(ids("bob", 13), "");
  EXPECT_EQ(ids("nobody", 0), "");
  EXPECT_EQ(store.count("admin"), 25);
  EXPECT_EQ(store.count("bob"), 13);
  ASSERT_TRUE(store.clear("carol"));
  // Clearing carol removes her 12 rows of 25 and leaves bob's 13.
  EXPECT_EQ(store.count_all(), 13);
  ASSERT_TRUE(store.clear("admin"));
  EXPECT_EQ(store.count_all(), 0);
}

TEST_F(OutboxStoreTest, TrimKeepsTheNewest) {
  StoreSettings settings;
  // Zero turns the trim off, so all 100 rows get in whatever size the file reaches.
  settings.trim_high = 0;
  {
    OutboxStore store(settings);
    std::string error;
    ASSERT_TRUE(store.open(&error));
    char d_time[32];
    for (int i = 0; i < 100; ++i) {
      // Spreads the rows over days 1 to 20, five to a day: i = 37 gives 1 + 6 + 1 = 8, and i = 99
      // gives 1 + 18 + 1 = 20. Rows of one day share a d_time and are therefore trimmed together.
      std::snprintf(d_time, sizeof d_time, "2026/12/%02d:10:00:00", 1 + i / 10 * 2 + i % 2);
      OutboxRecord r = rec(i, "admin", d_time);
      // The padding adds about 200,000 bytes over the 100 rows, so the file's size follows the
      // number of rows.
      r.text += std::string(2000, 'x');
      ASSERT_TRUE(store.store(r));
    }
  }
  // Puts the upper limit one byte under the present size, so the file is just large enough to be
  // trimmed; the lower limit equals that size.
  settings.trim_high = static_cast<off_t>(fs::file_size(db_file())) - 1;
  settings.trim_low = settings.trim_high + 1;
  OutboxStore store(settings);
  std::string error;
  ASSERT_TRUE(store.open(&error));
  store.trim_if_large();
  long left = store.count_all();
  // A range is checked rather than an exact count, since rows leave in groups that share a d_time.
  EXPECT_LE(left, 30);
  EXPECT_GT(left, 0);
  auto newest = store.page("admin", 0);
  // Day 20 holds ids 91, 93, 95, 97 and 99, and the highest rowid among them comes first.
  EXPECT_EQ(newest[0][0], "99");
}

TEST_F(OutboxStoreTest, ImportsFlatFilesForEveryUser) {
  // This local string hides the fixture's rec() helper for the rest of the test.
  std::string rec = ",A,^|^07/10/25^|^14:30:12^|^hi";
  std::string with_id = stores::host_int32(static_cast<int32_t>(rec.size())) +
                        stores::host_int32(3) + rec;
  ASSERT_TRUE(smsgw::replace_file("/var/Outbox/admin_outbox.dat",
                                       stores::host_int32(1) + with_id));
  ASSERT_TRUE(smsgw::replace_file("/var/Outbox/bob_outbox.dat",
                                       stores::host_int32(1) + with_id + with_id));
  // bob's file is found through this list: the import builds the file name from the first field of
  // each line.
  ASSERT_TRUE(smsgw::replace_file("/var/config/user-sms", "bob^|^pw^|^1\n"));
  OutboxStore store;
  std::string error;
  ASSERT_TRUE(store.open(&error));
  // One row from the administrator's file and two from bob's.
  EXPECT_EQ(store.import_flat_files(), 3);
  EXPECT_EQ(store.count("bob"), 2);
  EXPECT_EQ(store.page("bob", 0)[0][2], ",A");  // only the trailing separator goes
  EXPECT_FALSE(fs::exists(root_ + "/var/Outbox/bob_outbox.dat"));
}

TEST_F(OutboxStoreTest, FlatFilesStayWhenTheDatabaseRefusesThem) {
  // The table already has the current layout, and the trigger makes every insert fail as a full
  // disk would.
  sql("create table outbox (msgid INTEGER,user varchar(51),sms_to long,sms_txt varchar(1400),"
      "d_time datetime,hdled varchar(18),enc_type INTEGER );"
      "create trigger full before insert on outbox begin select raise(abort, 'disk full'); end;");
  std::string rec = ",A,^|^07/10/25^|^14:30:12^|^hi";
  ASSERT_TRUE(smsgw::replace_file("/var/Outbox/smsoutbox.dat",
                                       stores::host_int32(static_cast<int32_t>(rec.size())) + rec));
  OutboxStore store;
  std::string error;
  ASSERT_TRUE(store.open(&error));
  // The refused insert makes the callback return no count, so nothing is reported as stored and
  // the file stays for another attempt.
  EXPECT_EQ(store.import_flat_files(), 0);
  EXPECT_TRUE(fs::exists(root_ + "/var/Outbox/smsoutbox.dat"));
}

}  // namespace
}  // namespace outboxd
