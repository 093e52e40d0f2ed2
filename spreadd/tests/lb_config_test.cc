#include "spreadd/lb_config.h"

#include <gtest/gtest.h>

namespace spreadd {
namespace {

TEST(LbConfig, EndsWhenThereIsNothingToBalance) {
  const char* texts[] = {
      "",
      "slave1 enable u p 10.0.0.2 2040\n",
      "master disable\nslave1 enable u p 10.0.0.2 2040\n",
      "master enable\nslave1 disable u p 10.0.0.2 2040\nslave2 disable u p 10.0.0.3 2040\n",
      "master enable\n",
  };
  for (const char* text : texts) {
    LoadTable t;
    EXPECT_EQ(lb_parse_config(text, t).result, -1) << text;
  }
}

TEST(LbConfig, ReadsSlaveLinesAndSkipsMalformedOnes) {
  LoadTable t;
  auto read = lb_parse_config(
      "master enable\n"
      "slave1 enable u1 p1 10.0.0.2\n"            // five fields: skipped
      "slave2 enable u2 p2 10.0.0.3 2041\n"
      "slave9 enable u9 p9 10.0.0.9 2049\n"       // no such slave
      "slave3 disable u3 p3 10.0.0.4 2042 x\n"    // seven fields
      "slave4  disable   u4 p4 10.0.0.5 2043\r\n",
      t);
  EXPECT_EQ(read.result, 2);
  EXPECT_TRUE(t.entries[kMasterEntry].enabled);
  EXPECT_FALSE(t.entries[0].enabled);
  const SlaveEntry& s2 = t.entries[1];
  EXPECT_TRUE(s2.enabled);
  EXPECT_EQ(s2.load, 0);
  EXPECT_EQ(s2.user, "u2");
  EXPECT_EQ(s2.password, "p2");
  EXPECT_EQ(s2.address, "10.0.0.3");
  EXPECT_EQ(s2.port, 2041);
  EXPECT_FALSE(t.entries[3].enabled);
  EXPECT_EQ(t.entries[3].load, kUnusableLoad);
  EXPECT_EQ(t.entries[3].port, 2043);
}

TEST(LbConfig, LinesAreReadUpTo255Characters) {
  std::string long_password(300, 'p');
  LoadTable t;
  auto read = lb_parse_config("master enable\nslave1 enable u " + long_password +
                                  " 10.0.0.2 2040\nslave2 enable u p 10.0.0.3 2040\n",
                              t);
  EXPECT_EQ(read.result, 1);  // slave1's line is cut inside the password: too few fields
  EXPECT_TRUE(t.entries[1].enabled);
}

TEST(LbConfig, ReloadLineReplacesOneSlaveAndClearsItsState) {
  LoadTable t;
  ASSERT_EQ(lb_parse_config("master enable\nslave1 enable u p 10.0.0.2 2040\n", t).result, 1);
  t.entries[0].jobs = 7;
  t.entries[0].retries = 3;
  t.entries[0].error = -1;
  EXPECT_TRUE(lb_apply_mod_line("slave1 enable u2 q 10.0.0.7 81\n", t));
  EXPECT_EQ(t.entries[0].address, "10.0.0.7");
  EXPECT_EQ(t.entries[0].port, 81);
  EXPECT_EQ(t.entries[0].jobs, 0);
  EXPECT_EQ(t.entries[0].retries, 0);
  EXPECT_EQ(t.entries[0].error, 0);
  EXPECT_TRUE(lb_apply_mod_line("master enable", t));
  // Disabling the only slave ends the balancer, as do a disabled master and
  // an empty line.
  EXPECT_FALSE(lb_apply_mod_line("slave1 disable u2 q 10.0.0.7 81", t));
  EXPECT_FALSE(lb_apply_mod_line("master disable", t));
  EXPECT_FALSE(lb_apply_mod_line("", t));
}

TEST(LbConfig, TheTableHoldsFourSlavesAndTheMasterEntryStaysTheMasters) {
  // Lines past the four slaves, before the first, empty or blank are skipped;
  // none of them reaches entry 4, which stands for the master.
  LoadTable t;
  auto read = lb_parse_config(
      "master enable\n"
      "slave0 enable u0 p0 10.0.0.10 2040\n"
      "slave1 enable u1 p1 10.0.0.1 2041\n"
      "\n"
      "slave2 enable u2 p2 10.0.0.2 2042\n"
      "   \n"
      "slave3 enable u3 p3 10.0.0.3 2043\n"
      "slave4 enable u4 p4 10.0.0.4 2044\n"
      "slave5 enable u5 p5 10.0.0.5 2045\n",
      t);
  EXPECT_EQ(read.result, 4);
  for (int i = 0; i < kSlaveCount; ++i) {
    const SlaveEntry& e = t.entries[i];
    EXPECT_TRUE(e.enabled) << i;
    EXPECT_EQ(e.name, "slave" + std::to_string(i + 1));
    EXPECT_EQ(e.address, "10.0.0." + std::to_string(i + 1));
    EXPECT_EQ(e.port, 2041 + i);
  }
  const SlaveEntry& master = t.entries[kMasterEntry];
  EXPECT_EQ(master.name, "master");
  EXPECT_TRUE(master.address.empty());
  EXPECT_TRUE(master.user.empty());
  EXPECT_EQ(master.port, 0);
  // A reload line of a slave past the four changes nothing either.
  EXPECT_TRUE(lb_apply_mod_line("slave5 enable u5 p5 10.0.0.5 2045\n", t));
  EXPECT_EQ(t.entries[kMasterEntry].name, "master");
  EXPECT_EQ(t.entries[kMasterEntry].port, 0);
  // The last line of the file counts without a newline after it.
  LoadTable last;
  EXPECT_EQ(lb_parse_config("master enable\nslave4 enable u p 10.0.0.4 2044", last).result, 1);
  EXPECT_TRUE(last.entries[3].enabled);
}

}  // namespace
}  // namespace spreadd
