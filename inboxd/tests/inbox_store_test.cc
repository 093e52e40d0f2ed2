// The inbox database: upgrade, flat-file import, listing pages, selection,
// delivery marks, trimming and a corrupt file, on a real SQLite file under
// a temporary root.
#include "inboxd/inbox_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common-quillon/root_path.h"
#include "common-quillon/appliance_files.h"
#include "common-quillon/tests/temp_root.h"

namespace inboxd {
namespace {

namespace fs = std::filesystem;

// Runs the inbox store against a real database file under a temporary root, so that upgrades, file
// sizes and permissions behave as on disk. Tests either prepare the file first with raw SQL, flat
// files or garbage bytes, or fill it through the store, and then read it back through counts,
// pages and selections. Messages and counts() number modems from 0, while page(), clear() and the
// stored column number them from 1. Several tests open a second store on the same file to see what
// a restart finds.
class InboxStoreTest : public smsgw::testing_support::TempRoot {
 protected:
  InboxStoreTest() : TempRoot({"/var/Inbox", "/var/tmp"}) {}

  std::string db_file() const { return root_ + "/var/Inbox/Inbox.db"; }

  // Runs SQL on the file directly, as an older version would have.
  void sql(const std::string& text) { smsgw::testing_support::run_sql(db_file(), text); }

  // The modem index is zero-based, so msg(1, ...) shows up in counts()[1] and page(2, ...). The
  // encoding is fixed at 0.
  static ReceivedMessage msg(int modem_index, std::string date, std::string time,
                             std::string text = "t", std::string sender = "S") {
    return {modem_index, std::move(sender), std::move(date), std::move(time), std::move(text), 0};
  }
};

TEST_F(InboxStoreTest, UpgradesASixColumnTable) {
  // This table lacks the enc_type column. The raw rows use the stored one-based modem numbers, 2
  // and 3, and one sender is NULL to see how the upgrade fills it.
  sql("create table inbox (modem_index INTEGER, number varchar(60),iDate datetime, iTime "
      "datetime, sms_txt varchar(281), status varchar(4));"
      "insert into inbox values (2,'+49','07/10/25','14:30:12','old one','1');"
      "insert into inbox values (3,NULL,'07/10/26','09:00:00','old two','0');");
  InboxStore store(default_store_settings(4));
  std::string error;
  ASSERT_TRUE(store.open(&error)) << error;
  EXPECT_EQ(store.counts()[1], 1);
  EXPECT_EQ(store.counts()[2], 1);
  auto rows = store.page(3, 1);
  ASSERT_EQ(rows.size(), 1u);
  // The NULL sender reads "none", and the last value is the encoding, which the old table did not
  // have and which becomes "0".
  std::vector<std::optional<std::string>> want = {"3", "none", "07/10/26", "09:00:00",
                                                   "old two", "0", "0"};
  EXPECT_EQ(rows[0], want);
  EXPECT_EQ(store.page(2, 1)[0][6], "0");
  EXPECT_FALSE(fs::exists(root_ + "/var/Inbox/Inbox_temp.db"));

  // The table now has the full definition, so a restart leaves it alone.
  InboxStore again(default_store_settings(4));
  ASSERT_TRUE(again.open(&error));
  EXPECT_EQ(again.page(2, 1).size(), 1u);
}

TEST_F(InboxStoreTest, ListsTenRowsNewestFirstFromEitherEnd) {
  InboxStore store(default_store_settings(8));
  std::string error;
  ASSERT_TRUE(store.open(&error)) << error;
  char time[16];
  for (int i = 1; i <= 25; ++i) {
    std::snprintf(time, sizeof time, "10:00:%02d", i);
    ASSERT_TRUE(store.store(msg(1, "07/10/25", time, "m" + std::to_string(i)), kStatusNew));
    // A second modem gets messages with the same times, so a page or a clear that ignored the
    // modem would show up in the checks below.
    ASSERT_TRUE(store.store(msg(2, "07/10/25", time), kStatusNew));
  }
  EXPECT_EQ(store.counts()[1], 25);
  struct Case {
    long first;
    std::vector<int> texts;
  };
  // Position 1 is the newest message, so position p holds m(26 - p): a page from 11 starts at m15
  // and ends at m6. Position 25 holds only m1, and 26 is past the end, which gives an empty page
  // rather than an error.
  const Case cases[] = {
      {1, {25, 24, 23, 22, 21, 20, 19, 18, 17, 16}},
      {11, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6}},
      {21, {5, 4, 3, 2, 1}},
      {25, {1}},
      {26, {}},
  };
  for (const Case& c : cases) {
    auto rows = store.page(2, c.first);
    ASSERT_EQ(rows.size(), c.texts.size()) << c.first;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][4], "m" + std::to_string(c.texts[i]));
  }
  ASSERT_TRUE(store.clear(2));
  EXPECT_EQ(store.counts()[1], 0);
  EXPECT_TRUE(store.page(2, 1).empty());
  EXPECT_EQ(store.counts()[2], 25);
}

TEST_F(InboxStoreTest, KeepsTextsByteForByteWithQuotesAsBackquotes) {
  InboxStore store(default_store_settings(1));
  std::string error;
  ASSERT_TRUE(store.open(&error));
  // Both single quotes must come back as backquotes, while the double quotes, separator
  // characters, control byte and bytes above 0x7f stay as they are.
  std::string nasty = "it's \"x\" ^ | % '); drop table inbox; --\x01\x80\xff";
  ASSERT_TRUE(store.store(msg(0, "07/10/25", "10:00:00", nasty, "a'b"), kStatusNew));
  auto rows = store.page(1, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][4], "it`s \"x\" ^ | % `); drop table inbox; --\x01\x80\xff");
  EXPECT_EQ(rows[0][1], "a'b");  // only the text is changed
}

TEST_F(InboxStoreTest, SelectsUnreadByEveryFilterAndMarksDelivered) {
  InboxStore store(default_store_settings(1));
  std::string error;
  ASSERT_TRUE(store.open(&error));
  ASSERT_TRUE(store.store(msg(0, "07/10/24", "09:00:00", "a", "A"), kStatusNew));
  ASSERT_TRUE(store.store(msg(0, "07/10/25", "10:00:00", "b", "B"), kStatusNew));
  ASSERT_TRUE(store.store(msg(0, "07/10/26", "11:00:00", "c", "A"), kStatusNew));
  ASSERT_TRUE(store.store(msg(0, "07/10/26", "23:59:30", "late", "A"), kStatusNew));
  // Same date and time as "b" but another status, so neither this row nor "waits" may appear in an
  // unread selection.
  ASSERT_TRUE(store.store(msg(0, "07/10/25", "10:00:00", "seen", "A"), kStatusDelivered));
  ASSERT_TRUE(store.store(msg(0, "07/10/25", "10:00:00", "waits", "A"), kStatusWaiting));
  // Dated after today, so it is left out even when no last date is given.
  ASSERT_TRUE(store.store(msg(0, "99/12/31", "10:00:00", "future", "A"), kStatusNew));

  auto texts = [&](const Selection& s) {
    std::string out;
    for (const RecvRow& r : store.select_unread(s)) out += r.text + ",";
    return out;
  };
  Selection all;
  struct Case {
    Selection sel;
    std::string want;
  };
  Selection by_number = all;
  by_number.number = "A";
  Selection from_date = all;
  // Both date bounds are inclusive: "b" of 07/10/25 is in the result of from_date and of to_date.
  from_date.first_date = "07/10/25";
  Selection to_date = all;
  to_date.last_date = "07/10/25";
  Selection times = all;
  // The time bounds apply to the time of day on whichever date, which leaves only "b" at 10:00:00.
  times.first_time = "09:30:00";
  times.last_time = "10:30:00";
  Selection text = all;
  text.text = "b";
  Selection limited = all;
  // Rows come oldest first, so a limit of 2 gives "a" and "b".
  limited.limit = 2;
  Selection none = all;
  // A limit of 0 means no rows, not an unlimited selection.
  none.limit = 0;
  const Case cases[] = {
      {all, "a,b,c,late,"},  // not after today, any time of the day
      {by_number, "a,c,late,"},
      {from_date, "b,c,late,"},
      {to_date, "a,b,"},
      {times, "b,"},
      {text, "b,"},
      {limited, "a,b,"},
      {none, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(c.sel), c.want);
  EXPECT_EQ(store.count_unread(all), 4);
  EXPECT_EQ(store.count_unread(limited), 4);  // the limit is recvmsg's only

  auto rows = store.select_unread(limited);
  ASSERT_TRUE(store.mark_delivered({rows[0].rowid, rows[1].rowid}));
  EXPECT_EQ(texts(all), "c,late,");

  auto waiting = store.waiting_rows();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].text, "waits");
  // The row carries the one-based modem number, although the message was stored with index 0.
  EXPECT_EQ(waiting[0].modem_number, 1);
  ASSERT_TRUE(store.mark_delivered({waiting[0].rowid}));
  EXPECT_TRUE(store.waiting_rows().empty());
  EXPECT_EQ(texts(all), "c,late,");
}

TEST_F(InboxStoreTest, TrimKeepsTheNewestMessages) {
  StoreSettings settings = default_store_settings(1);
  settings.trim_high = 0;  // fill first, then trim with real limits
  {
    InboxStore store(settings);
    std::string error;
    ASSERT_TRUE(store.open(&error));
    char time[16];
    for (int i = 0; i < 100; ++i) {
      // Times repeat across days: only date and time together say which is newer.
      std::snprintf(time, sizeof time, "10:00:%02d", i % 10);
      std::string date = "07/10/" + std::to_string(10 + i / 10);
      // The long filler makes the file grow with the rows, and the leading number identifies the
      // message later.
      ASSERT_TRUE(store.store(msg(0, date, time, std::to_string(i) + std::string(2000, 'x')),
                              kStatusNew));
    }
  }
  off_t size = static_cast<off_t>(fs::file_size(db_file()));
  // One byte below the current size puts the file just over the upper limit, so trimming has to
  // start.
  settings.trim_high = size - 1;
  settings.trim_low = size;  // one pass only
  InboxStore store(settings);
  std::string error;
  ASSERT_TRUE(store.open(&error));
  store.trim_if_large();
  // One pass over 100 rows leaves 30, which are messages 70 to 99. The page from position 21
  // therefore ends with 70.
  EXPECT_EQ(store.counts()[0], 30);
  auto newest = store.page(1, 1);
  auto oldest = store.page(1, 21);
  ASSERT_EQ(newest.size(), 10u);
  ASSERT_EQ(oldest.size(), 10u);
  EXPECT_TRUE(newest[0][4]->starts_with("99x"));
  EXPECT_TRUE(oldest[9][4]->starts_with("70x"));
  // By default SQLite keeps the pages of deleted rows in the file, so a smaller file shows that
  // the space was given back as well.
  EXPECT_LT(fs::file_size(db_file()), static_cast<uintmax_t>(size));
}

TEST_F(InboxStoreTest, ImportsOldFlatFilesAndDeletesThem) {
  auto rec = [](const std::string& r) { return host_int32(static_cast<int32_t>(r.size())) + r; };
  // The modem number comes from the file name: modem2 lands in counts()[1] and page(2, ...).
  ASSERT_TRUE(smsgw::replace_file("/var/Inbox/smsinbox_modem2.dat",
                               rec("S^|^07/01/01^|^10:00:00^|^it's^|^") + host_int32(0)));
  ASSERT_TRUE(smsgw::replace_file("/var/Inbox/other.dat", "x"));
  InboxStore store(default_store_settings(4));
  std::string error;
  ASSERT_TRUE(store.open(&error));
  // Only messages are counted. The unrelated other.dat adds nothing to the result but is deleted
  // too.
  EXPECT_EQ(store.import_flat_files(), 1);
  EXPECT_EQ(store.counts()[1], 1);
  // Imported texts get the same backquote replacement as messages that arrive through store().
  EXPECT_EQ(store.page(2, 1)[0][4], "it`s");
  EXPECT_FALSE(fs::exists(root_ + "/var/Inbox/smsinbox_modem2.dat"));
  EXPECT_FALSE(fs::exists(root_ + "/var/Inbox/other.dat"));
}

TEST_F(InboxStoreTest, OldFlatFilesStayWhenTheDatabaseRefusesThem) {
  // The table already has enc_type, so opening succeeds, and the trigger then makes each insert
  // fail as a full disk would.
  sql("create table inbox (modem_index INTEGER, number varchar(60),iDate datetime, iTime "
      "datetime, sms_txt varchar(281), status varchar(4),enc_type INTEGER);"
      "create trigger full before insert on inbox begin select raise(abort, 'disk full'); end;");
  auto rec = [](const std::string& r) { return host_int32(static_cast<int32_t>(r.size())) + r; };
  ASSERT_TRUE(smsgw::replace_file("/var/Inbox/smsinbox.dat", rec("S^|^07/01/01^|^10:00:00^|^t^|^")));
  InboxStore store(default_store_settings(1));
  std::string error;
  ASSERT_TRUE(store.open(&error));
  // The flat file holds the only copy of the message, so it may be deleted only after the insert
  // has succeeded.
  EXPECT_EQ(store.import_flat_files(), 0);
  EXPECT_TRUE(fs::exists(root_ + "/var/Inbox/smsinbox.dat"));
}

TEST_F(InboxStoreTest, CorruptFileIsReportedAndNothingCrashes) {
  { std::ofstream(db_file()) << std::string(4096, 'G'); }
  InboxStore store(default_store_settings(1));
  std::string error;
  ASSERT_TRUE(store.open(&error));  // serves what it can
  EXPECT_FALSE(store.store(msg(0, "07/10/25", "10:00:00"), kStatusNew));
  EXPECT_TRUE(store.page(1, 1).empty());
  EXPECT_EQ(store.count_unread(Selection{}), 0);
  EXPECT_TRUE(store.select_unread(Selection{}).empty());
}

TEST_F(InboxStoreTest, UnwritableFileStillLists) {
  {
    InboxStore store(default_store_settings(1));
    std::string error;
    ASSERT_TRUE(store.open(&error));
    ASSERT_TRUE(store.store(msg(0, "07/10/25", "10:00:00"), kStatusNew));
  }
  // Root ignores permission bits, so the test would prove nothing there. The directory loses its
  // write bit too, because SQLite creates its journal beside the database.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  ::chmod(db_file().c_str(), 0444);
  ::chmod((root_ + "/var/Inbox").c_str(), 0555);
  InboxStore store(default_store_settings(1));
  std::string error;
  ASSERT_TRUE(store.open(&error));
  EXPECT_FALSE(store.store(msg(0, "07/10/25", "11:00:00"), kStatusNew));
  EXPECT_EQ(store.page(1, 1).size(), 1u);
  ::chmod((root_ + "/var/Inbox").c_str(), 0755);
}

}  // namespace
}  // namespace inboxd
