// Groups: name order and uniqueness, limits, members, removal and rename.
#include "msgcore/groups.h"

#include <gtest/gtest.h>

namespace msgcore {
namespace {

// Exercises Groups on an address book keyed by name. The groups are given the book when they are
// built, so book has to be declared first: members are constructed in that order and destroyed in
// reverse. A group holds pointers to entries of the book, and an entry that goes or is replaced
// must therefore be taken out of the groups too. Results come back as message texts, with null at
// the group limit.
struct GroupsTest : ::testing::Test {
  AddressBook book{KeyMode::by_name};
  Groups groups{book};
};

TEST_F(GroupsTest, OrderedByNameIgnoringCaseAndUnique) {
  for (const char* n : {"b", "A", "c"}) ASSERT_STREQ(groups.create(n).message, kSuccess);
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups.all()[0]->name, "A");
  // Positions count from 1 in name order: A, b, c puts "C" at 3.
  EXPECT_EQ(groups.number_of(groups.find("C")), 3);
  groups.create("team");
  EXPECT_STREQ(groups.create("Team").message, kGroupExists);
}

TEST_F(GroupsTest, FiftyGroupLimitSetsNoMessageButRenameStillWorks) {
  for (int i = 0; i < kMaxGroups; ++i) ASSERT_STREQ(groups.create("g" + std::to_string(i)).message, kSuccess);
  EXPECT_EQ(groups.create("extra").message, nullptr);
  EXPECT_STREQ(groups.rename("g7", "renamed"), kSuccess);
  EXPECT_STREQ(groups.rename("g8", "g9"), kGroupExists);
  EXPECT_STREQ(groups.rename("nope", "x"), kGroupDoesNotExist);
  EXPECT_NE(groups.find("renamed"), nullptr);
  EXPECT_EQ(groups.size(), kMaxGroups);
}

TEST_F(GroupsTest, MembersInKeyOrderOnceEach) {
  Group* g = groups.create("team").group;
  Entry* bob = book.add("bob", "2", "").entry;
  Entry* ann = book.add("Ann", "1", "").entry;
  EXPECT_STREQ(groups.add_member(g, bob, true), kSuccess);
  EXPECT_STREQ(groups.add_member(g, ann, true), kSuccess);
  EXPECT_STREQ(groups.add_member(g, ann, true), kAlreadyMemberRequest);
  // Adding by group name reports a repeated member with a different text than adding with the flag
  // above.
  EXPECT_STREQ(groups.add_member("TEAM", ann), kAlreadyMember);
  EXPECT_STREQ(groups.add_member("none", ann), kGroupMissing);
  ASSERT_EQ(g->members.size(), 2u);
  // Ann was added second but stands first, as members follow the book's key order.
  EXPECT_EQ(g->members[0], ann);
  EXPECT_STREQ(groups.remove_member(g, bob), kSuccess);
  EXPECT_STREQ(groups.remove_member(g, bob), kNotMember);
}

TEST_F(GroupsTest, EntryRemovalAndReplacementReachEveryGroup) {
  Group* a = groups.create("a").group;
  Group* b = groups.create("b").group;
  Entry* old_entry = book.add("x", "1", "").entry;
  Entry* fresh = book.add("y", "1", "").entry;
  groups.add_member(a, old_entry, true);
  groups.add_member(b, old_entry, true);
  groups.remove_entry_everywhere(old_entry, fresh);
  EXPECT_TRUE(Groups::holds(*a, fresh) && Groups::holds(*b, fresh));
  EXPECT_FALSE(Groups::holds(*a, old_entry));
  EXPECT_STREQ(groups.remove("zzz"), kGroupNotFound);
  EXPECT_STREQ(groups.remove("A"), kSuccess);
  EXPECT_STREQ(groups.remove("b"), kSuccess);
  // With no group left the message differs from the one for an unknown name among existing groups.
  EXPECT_STREQ(groups.remove("b"), kNoGroups);
}

}  // namespace
}  // namespace msgcore
