// The stored book: record parsing (multi-line descriptions, long lines),
// rendering with whole-record sorting, and save/load/re-key round trips in
// a temporary root.
#include "msgcore/address_book_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>

#include "msgcore/files.h"
#include "common-quillon/root_path.h"

namespace msgcore {
namespace {

TEST(BookFile, ParsesRecordsWithContinuedDescriptions) {
  // Bob's record runs over three lines, because a record ends at its closing separator and not at
  // the first line break.
  auto records = parse_book_file(
      "Ann^|^555^|^friend^|^1,3,^|^\n"
      "\n"
      "Bob^|^666^|^line one\n"
      "\n"
      "line three^|^2,^|^\n"
      "broken line without separators\n"
      "Cy^|^7^|^^|^^|^\n");
  // The line without separators adds no record and does not stop the parsing of the one after it.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].first, "Ann");
  EXPECT_EQ(records[0].groups, (std::vector<int>{1, 3}));
  // The empty line belongs to the description here, while the empty line between Ann and Bob is
  // skipped.
  EXPECT_EQ(records[1].description, "line one\n\nline three");
  EXPECT_EQ(records[1].groups, (std::vector<int>{2}));
  EXPECT_EQ(records[2].description, "");
  EXPECT_TRUE(records[2].groups.empty());
}

// The second line of bob's description, "aa", would move ahead of "Ann" if the file were sorted
// line by line; it has to stay behind "zz".
TEST(BookFile, SortsWholeRecordsSoDescriptionsStayTogether) {
  AddressBook book(KeyMode::by_name);
  Groups groups(book);
  Group* g = groups.create("team").group;
  book.add("bob", "2", "zz\naa");
  groups.add_member(g, book.add("Ann", "1", "x").entry, true);
  book.add("ann", "0", "");
  std::string file = render_book_file(book, groups, false);
  // Ann with number 1 stands before ann with number 0, so the number does not decide the order of
  // names that differ only in case. Ann's "1," is the position of "team" among the groups, counted
  // from one.
  EXPECT_EQ(file,
            "Ann^|^1^|^x^|^1,^|^\n"
            "ann^|^0^|^^|^^|^\n"
            "bob^|^2^|^zz\naa^|^^|^\n");
  // With the last argument true the number leads the line and the sorting, so ann's 0 comes first.
  EXPECT_EQ(render_book_file(book, groups, true).substr(0, 8), "0^|^ann^");
  auto back = parse_book_file(file);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].description, "zz\naa");
}

// Gives each test its own directory tree, so the fixed /var paths in the code under test lead into
// a temporary directory.
struct RootTest : ::testing::Test {
  std::string root;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/msgcore-book-XXXXXX";
    root = ::mkdtemp(pattern);
    for (const char* d : {"/var/AddressBook", "/var/run", "/var/config"})
      std::filesystem::create_directories(root + d);
    ::setenv("SMSGW_ROOT", root.c_str(), 1);
    // Has to follow setenv, so that the paths resolved from here on use the new root.
    smsgw::reload_root_for_tests();
  }
  void TearDown() override {
    std::filesystem::remove_all(root);
    ::unsetenv("SMSGW_ROOT");
    // Takes the removed variable into account, so that later tests do not resolve paths into the
    // deleted directory.
    smsgw::reload_root_for_tests();
  }
};

// Turns a book into text, since entries of two books have different addresses and cannot be
// compared by pointer. Group names are listed at the end as well, so an empty group or a changed
// group order also shows up.
std::vector<std::string> snapshot(const AddressBook& book, const Groups& groups) {
  std::vector<std::string> out;
  for (const Entry* e : book.ordered()) {
    std::string line = std::string(e->name) + "|" + std::string(e->number) + "|" + std::string(e->description) + "|";
    for (const auto& g : groups.all())
      if (Groups::holds(*g, e)) line += g->name + ",";
    out.push_back(line);
  }
  for (const auto& g : groups.all()) out.push_back("group " + g->name);
  return out;
}

TEST_F(RootTest, SaveLoadAndRekeyRoundTripInBothModes) {
  AddressBook book(KeyMode::by_name);
  Groups groups(book);
  Group* a = groups.create("Alpha").group;
  Group* b = groups.create("beta").group;
  groups.add_member(a, book.add("Ann Lee", "555", "two\nlines").entry, true);
  groups.add_member(b, book.add("bob", "123", "").entry, true);
  groups.add_member(a, book.find("bob", "123"), true);
  // Saving also turns the working copy of a trigger list into the stored one, which the check
  // after save_book confirms.
  ASSERT_TRUE(write_file_atomically("/var/config/trigger_ctrl_tmp", "working"));
  ASSERT_TRUE(save_book(book, groups));
  EXPECT_EQ(read_whole_file("/var/config/trigger_ctrl"), "working");
  EXPECT_EQ(read_whole_file(kSortBootupPath), "0\n");
  auto before = snapshot(book, groups);

  // Built without a mode: the loading has to take it from the saved files.
  AddressBook loaded;
  Groups loaded_groups(loaded);
  load_book_at_startup(loaded, loaded_groups);
  EXPECT_EQ(snapshot(loaded, loaded_groups), before);

  ASSERT_FALSE(change_key_mode(loaded, loaded_groups, "0"));  // the mode in force
  ASSERT_FALSE(change_key_mode(loaded, loaded_groups, "x"));
  // Text after the mode digit is tolerated, so "1?junk" selects number mode.
  ASSERT_TRUE(change_key_mode(loaded, loaded_groups, "1?junk"));
  EXPECT_EQ(loaded.mode(), KeyMode::by_number);
  EXPECT_FALSE(file_exists(kTempBookPath));
  // Number order puts bob's 123 before Ann Lee's 555; in name mode Ann Lee came first.
  EXPECT_EQ(loaded.ordered().front()->number, "123");
  // A restart without a save still reads the old file in its old mode.
  AddressBook restarted;
  Groups restarted_groups(restarted);
  load_book_at_startup(restarted, restarted_groups);
  EXPECT_EQ(restarted.mode(), KeyMode::by_name);
  EXPECT_EQ(snapshot(restarted, restarted_groups), before);
  // Saved in the new mode, it comes back in the new mode.
  ASSERT_TRUE(save_book(loaded, loaded_groups));
  AddressBook by_number;
  Groups by_number_groups(by_number);
  load_book_at_startup(by_number, by_number_groups);
  EXPECT_EQ(by_number.mode(), KeyMode::by_number);
  EXPECT_EQ(snapshot(by_number, by_number_groups), snapshot(loaded, loaded_groups));
}

TEST_F(RootTest, DeletedGroupRenumbersEntriesAndNoGroupsRemovesTheFile) {
  AddressBook book;
  Groups groups(book);
  for (const char* g : {"a", "b", "c"}) groups.create(g);
  groups.add_member("c", book.add("x", "1", "").entry);
  ASSERT_STREQ(groups.remove("b"), kSuccess);
  ASSERT_TRUE(save_book(book, groups));
  // Group c was third and moves up to second when b goes, so the entry's stored "3," has to become
  // "2,".
  EXPECT_EQ(read_whole_file(kBookPath), "x^|^1^|^^|^2,^|^\n");
  groups.clear();
  ASSERT_TRUE(save_book(book, groups));
  // Saving without groups must delete the groups file, or the next start would bring the old
  // groups back.
  EXPECT_FALSE(file_exists(kGroupsPath));
}

TEST_F(RootTest, FailedSaveLeavesThePreviousBook) {
  AddressBook book;
  Groups groups(book);
  book.add("x", "1", "");
  ASSERT_TRUE(save_book(book, groups));
  // Lines of 15 to 17 bytes make about 3,300 bytes in all, well past the limit set below.
  for (int i = 0; i < 200; ++i) book.add("y", std::to_string(i), "");
  // Writes beyond 1,000 bytes fail: the new book cannot be written whole.
  struct rlimit old_limit;
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops; keeping the hard limit lets the test raise it again. With SIGXFSZ
  // ignored, a write past the limit fails with an error instead of ending the process.
  struct rlimit small = {1000, old_limit.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The result is held until the limit is restored, so a failing check can still write its report
  // in full.
  bool saved = save_book(book, groups);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_FALSE(saved);
  EXPECT_EQ(read_whole_file(kBookPath), "x^|^1^|^^|^^|^\n");
}

}  // namespace
}  // namespace msgcore
