// The shared store pieces: listing replies and their files, and the upgrade
// of an old table with columns moved.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/root_path.h"
#include "common-quillon/tests/temp_root.h"
#include "stores/listing_file.h"
#include "stores/store_database.h"
#include "stores/store_text.h"

namespace {

using namespace std::string_literals;

class Stores : public smsgw::testing_support::TempRoot {
 protected:
  Stores() : TempRoot({"/var", "/var/tmp", "/var/run"}) {}
};

TEST_F(Stores, AListingReplyNamesAFileHoldingTheRowsAndNoFileOutlivesAFailedReply) {
  smsgw::UniqueFd pages = smsgw::unix_dgram_bind("/var/run/pages");
  smsgw::UniqueFd sender = smsgw::unix_dgram_socket();
  ASSERT_TRUE(pages && sender);
  stores::Rows rows = {{"1"s, "a"s}, {"2"s, std::nullopt, "never"s}};
  ASSERT_TRUE(stores::reply_with_listing(sender.get(), "/var/run/pages", rows, 42));
  auto reply = smsgw::receive_datagram(pages.get(), 1024);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->bytes.rfind("42 /var/tmp/store", 0), 0u) << reply->bytes;
  ASSERT_EQ(reply->bytes.back(), '\0');
  std::string path = reply->bytes.substr(3, reply->bytes.size() - 4);
  EXPECT_EQ(smsgw::read_file(path).value(),
            stores::host_int32(5) + "1^|^a" + stores::host_int32(1) + "2");

  smsgw::Status unsent = stores::reply_with_listing(sender.get(), "/var/run/nobody", rows, 1);
  EXPECT_FALSE(unsent);
  EXPECT_EQ(std::system(("test $(ls '" + root_ + "/var/tmp' | wc -l) = 1").c_str()), 0)
      << "only the first listing file is there";
}

// The rows of a listing file are split at "^|^" by their reader: a value
// holding the separator, or ending in half of it, must not add a column.
TEST_F(Stores, ARowSplitsIntoItsValuesWhateverTheyHold) {
  auto columns = [](const std::string& row) {
    size_t n = 1;
    for (size_t at = row.find("^|^", 4); at != std::string::npos; at = row.find("^|^", at + 3)) ++n;
    return n;
  };
  const std::vector<std::vector<std::string>> cases = {
      {"1", "a^|^b", "c"}, {"x^|", "^|^", "|^y"}, {"^", "|", "^|"}, {"a^^|^^b", "", "^|^|^"}};
  for (const auto& values : cases) {
    std::vector<std::optional<std::string>> row_values(values.begin(), values.end());
    std::string row = stores::build_listing_row(row_values);
    EXPECT_EQ(columns(row), values.size()) << row.substr(4);
    EXPECT_EQ(stores::read_host_int32(row, 0), static_cast<int32_t>(row.size() - 4));
  }
  // Only what would make a separator changes.
  EXPECT_EQ(stores::build_listing_row({"a|b"s, "c^d"s, "^|x"s}).substr(4), "a|b^|^c^d^|^^|x");
  EXPECT_EQ(stores::build_listing_row({"a^|^b"s, "c^|"s}).substr(4), "a^ |^b^|^c^ |");
}

// An old table whose second column moved to the third place of the new
// one: rows keep their values where the table puts them, defaults fill the
// rest, and the file is replaced whole.
int swapped(int old_index, std::string_view definition) {
  if (definition.find("b TEXT, a") == std::string_view::npos) return old_index;
  return old_index == 1 ? 2 : old_index == 2 ? 1 : old_index;
}

TEST_F(Stores, AnOldTableIsUpgradedIntoTheNewLayoutAndAMissingOneCreated) {
  static constexpr stores::ColumnDefault defaults[4] = {{true, "0"}, {false, "-"}, {false, "-"}, {true, "7"}};
  const stores::StoreTable table = {"t", "CREATE TABLE t (n INTEGER, a TEXT, b TEXT, m INTEGER)",
                                        "INSERT INTO t VALUES (?1, ?2, ?3, ?4)", defaults, 4,
                                        swapped};
  const std::string db_path = root_ + "/var/t.db";
  {
    smsgw::Database old;
    ASSERT_TRUE(old.open(db_path));
    ASSERT_TRUE(old.exec("CREATE TABLE old (n INTEGER, b TEXT, a TEXT);"
                         "INSERT INTO old VALUES (1, 'bee', 'ay'); INSERT INTO old VALUES (2, NULL, 'x');"));
  }
  smsgw::Database db;
  std::string error;
  ASSERT_TRUE(stores::open_store_database(db, db_path, root_ + "/var/t.tmp", table, &error)) << error;
  smsgw::Statement rows = db.prepare("SELECT n, a, b, m FROM t ORDER BY n");
  std::string seen;
  while (rows.step() == SQLITE_ROW)
    for (int c = 0; c < 4; ++c) seen += rows.column_text(c) + (c == 3 ? ";" : ",");
  EXPECT_EQ(seen, "1,ay,bee,7;2,x,-,7;");
  EXPECT_FALSE(smsgw::file_exists("/var/t.tmp"));

  smsgw::Database fresh;
  ASSERT_TRUE(stores::open_store_database(fresh, root_ + "/var/new.db", root_ + "/var/n.tmp", table,
                                          &error));
  EXPECT_TRUE(fresh.exec("INSERT INTO t VALUES (1, 'a', 'b', 2)"));
  smsgw::Database none;
  EXPECT_FALSE(stores::open_store_database(none, root_ + "/no/dir.db", root_ + "/no/t", table, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
