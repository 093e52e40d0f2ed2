// The allowed-networks list and the SMS user list.
#include <gtest/gtest.h>

#include "confsh/cli_file_functions.h"
#include "confsh/user_list.h"

namespace {

TEST(AllowedNetworks, AddingANetworkDropsTheHostsItCovers) {
  std::string content = "192.168.1.0 255.255.255.0\n10.0.0.7 255.255.255.255\n10.1.0.9 255.255.255.255\n";
  auto added = confsh::add_allowed_network(content, "10.0.0.0", "255.255.255.0");
  ASSERT_TRUE(added.ok);
  EXPECT_EQ(added.content, "192.168.1.0 255.255.255.0\n10.1.0.9 255.255.255.255\n10.0.0.0 255.255.255.0\n");
  // A host inside a listed /24 is refused, as is the same network again.
  EXPECT_FALSE(confsh::add_allowed_network(added.content, "10.0.0.8", "255.255.255.255").ok);
  EXPECT_FALSE(confsh::add_allowed_network(added.content, "10.0.0.0", "255.255.255.0").ok);
  EXPECT_TRUE(confsh::add_allowed_network(added.content, "10.2.0.8", "255.255.255.255").ok);
}

TEST(AllowedNetworks, EditReplacesInPlaceAndDelRemovesEveryMatch) {
  std::string content = "192.168.1.0 255.255.255.0\n10.0.0.0 255.0.0.0\n172.16.0.0 255.255.0.0\n";
  auto edited = confsh::edit_allowed_network(content, "10.0.0.0", "255.0.0.0", "11.0.0.0", "255.0.0.0");
  ASSERT_TRUE(edited.ok);
  EXPECT_EQ(edited.content, "192.168.1.0 255.255.255.0\n11.0.0.0 255.0.0.0\n172.16.0.0 255.255.0.0\n");
  // The new pair is already on the third line, so the edit is refused. old_found is what separates
  // this refusal from the one below, where the old pair is not listed.
  auto taken = confsh::edit_allowed_network(content, "10.0.0.0", "255.0.0.0", "172.16.0.0", "255.255.0.0");
  EXPECT_FALSE(taken.ok);
  EXPECT_TRUE(taken.old_found);
  // An old entry that is not listed is no "already exists" case.
  auto unknown = confsh::edit_allowed_network(content, "9.0.0.0", "255.0.0.0", "8.0.0.0", "255.0.0.0");
  EXPECT_FALSE(unknown.ok);
  EXPECT_FALSE(unknown.old_found);
  EXPECT_EQ(confsh::remove_allowed_network(content + "10.0.0.0 255.0.0.0\n", "10.0.0.0", "255.0.0.0"),
            "192.168.1.0 255.255.255.0\n172.16.0.0 255.255.0.0\n");
}

TEST(UserList, SortedInsertRefusesDuplicatesAndRemoveKeepsOthers) {
  std::string list;
  // The names arrive out of order, so the sorted result can only come from insert_user. It returns
  // the whole new list, which feeds the next round.
  for (const char* name : {"c", "a", "b"}) {
    auto next = confsh::insert_user(list, name, std::string(name) + "^|^h^|^Sender^|^");
    ASSERT_TRUE(next) << name;
    list = *next;
  }
  EXPECT_EQ(list, "a^|^h^|^Sender^|^\nb^|^h^|^Sender^|^\nc^|^h^|^Sender^|^\n");
  // The name alone decides what a duplicate is: the other fields differ here and the insert is
  // still refused.
  EXPECT_FALSE(confsh::insert_user(list, "b", "b^|^x^|^x^|^"));
  EXPECT_EQ(confsh::remove_user(list, "b"), "a^|^h^|^Sender^|^\nc^|^h^|^Sender^|^\n");
  EXPECT_EQ(confsh::remove_user(list, "zz"), list);
  // Readers stop at the first empty line.
  EXPECT_EQ(confsh::count_users("a^|^\nb^|^\n\nc^|^\n"), 2u);
  // Removing a name that is absent still rewrites the list, and what follows the first empty line
  // is lost.
  EXPECT_EQ(confsh::remove_user("a^|^\n\nb^|^\n", "x"), "a^|^\n");
}

TEST(Ipv4, ParseAndFormat) {
  // The first number lands in the highest byte: 10 is 0x0a and 7 is 0x07, giving 0x0a000007.
  EXPECT_EQ(confsh::parse_ipv4("10.0.0.7"), 0x0a000007u);
  EXPECT_FALSE(confsh::parse_ipv4("10.0.0.256"));
  EXPECT_FALSE(confsh::parse_ipv4("10.0.0.7.1"));
  EXPECT_EQ(confsh::format_ipv4(0xc0a80100u), "192.168.1.0");
}

}  // namespace
