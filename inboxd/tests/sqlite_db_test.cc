// The shared SQLite owners as the stores use them.
#include "common-quillon/sqlite_db.h"

#include <gtest/gtest.h>

namespace {

using smsgw::Database;
using smsgw::Statement;
using smsgw::Transaction;
using namespace std::string_literals;

// Exercises the shared SQLite wrappers on in-memory databases: values bound to a statement are
// read back, a transaction is left open or committed, and errors arrive as false results with a
// message instead of exceptions. Parameters count from 1 and columns from 0, as in SQLite itself.
TEST(InboxSqliteDb, BoundBytesComeBackUnchanged) {
  Database db;
  ASSERT_TRUE(db.open(":memory:"));
  ASSERT_TRUE(db.exec("CREATE TABLE t (a TEXT, b INTEGER)"));
  Statement insert = db.prepare("INSERT INTO t VALUES (?1, ?2)");
  ASSERT_TRUE(insert);
  const std::string texts[] = {"it's", "'); DROP TABLE t; --", "a\0b"s, "\x80\xff^|%", ""};
  for (const std::string& t : texts) {
    insert.bind(1, std::string_view(t)).bind(2, int64_t{7});
    ASSERT_TRUE(insert.run()) << db.message();
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    insert.reset();
  }
  insert.bind_null(1).bind(2, int64_t{8});
  ASSERT_TRUE(insert.run());
  Statement select = db.prepare("SELECT a, b FROM t ORDER BY rowid");
  for (const std::string& t : texts) {
    ASSERT_EQ(select.step(), SQLITE_ROW);
    EXPECT_EQ(select.column_text(0), t);
    EXPECT_EQ(select.column_int(1), 7);
  }
  ASSERT_EQ(select.step(), SQLITE_ROW);
  EXPECT_FALSE(select.column_optional_text(0));
  EXPECT_EQ(select.step(), SQLITE_DONE);
}

TEST(InboxSqliteDb, AnEmptyViewIsAnEmptyTextNotNull) {
  Database db;
  ASSERT_TRUE(db.open(":memory:"));
  Statement s = db.prepare("SELECT typeof(?1)");
  ASSERT_TRUE(s);
  // A default view has a null data pointer, which SQLite would bind as NULL if it were passed on
  // unchanged.
  s.bind(1, std::string_view{});
  ASSERT_EQ(s.step(), SQLITE_ROW);
  EXPECT_EQ(s.column_text(0), "text");
}

TEST(InboxSqliteDb, TransactionRollsBackUnlessCommitted) {
  Database db;
  ASSERT_TRUE(db.open(":memory:"));
  ASSERT_TRUE(db.exec("CREATE TABLE t (a)"));
  {
    // Leaving the scope without commit() must undo the insert of 1, so only 2 is found below.
    Transaction tx(db);
    ASSERT_TRUE(tx.started());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
  }
  {
    Transaction tx(db);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx.commit());
  }
  Statement s = db.prepare("SELECT group_concat(a) FROM t");
  ASSERT_EQ(s.step(), SQLITE_ROW);
  EXPECT_EQ(s.column_text(0), "2");
}

TEST(InboxSqliteDb, FailuresAreValues) {
  Database db;
  EXPECT_FALSE(db.open("/nonexistent-dir/x.db"));
  EXPECT_FALSE(db.message().empty());
  EXPECT_FALSE(db.exec("SELECT 1"));
  EXPECT_FALSE(db.prepare("SELECT 1"));
  // The same object can be opened again after a failed open.
  ASSERT_TRUE(db.open(":memory:"));
  EXPECT_FALSE(db.prepare("SELECT * FROM missing"));
  EXPECT_NE(db.message().find("missing"), std::string::npos);
  // A double quote inside the name is doubled, as SQL requires for quoted identifiers.
  EXPECT_EQ(smsgw::quote_identifier("in\"box"), "\"in\"\"box\"");
}

}  // namespace
