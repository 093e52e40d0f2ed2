// Recording commands in the running-configuration file.
#include "confsh/buildrun.h"

#include <gtest/gtest.h>

namespace {

using confsh::rewrite_buildrun;
using confsh::Words;

Words w(const std::string& text) { return confsh::split_request_words(text, 11); }

struct Case {
  const char* old_content;
  unsigned key_length;
  const char* command;
  const char* expected;
};

class Rewrite : public testing::TestWithParam<Case> {};

TEST_P(Rewrite, ReplacesDropsOrAppendsByKey) {
  const Case& c = GetParam();
  EXPECT_EQ(rewrite_buildrun(c.old_content, c.key_length, w(c.command)), c.expected) << c.command;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rewrite,
    testing::Values(
        // Set replaces the line with the same key, keeping its place.
        Case{"set a 1\nset b x 1\nset c 3\n", 2, "set b y 2", "set a 1\nset b y 2\nset c 3\n"},
        Case{"set a 1\n", 3, "set b x 2", "set a 1\nset b x 2\n"},
        // A key is a plain comparison of the first characters.
        Case{"set ab 1\n", 2, "set a 2", "set a 2\n"},
        // Del removes every line of the key, with "set" in front.
        Case{"set w s 1.1.1.1\nset w s 2.2.2.2\nset x 1\nset w t 3\n", 3, "del w s 9",
             "set x 1\nset w t 3\n"},
        Case{"set x 1\n", 3, "del w s 9", "set x 1\n"},
        // Edit records the command as a set of all its words.
        Case{"set n 1.0.0.0 255.0.0.0\n", 4, "edit n 1.0.0.0 255.0.0.0 2.0.0.0 255.0.0.0",
             "set n 1.0.0.0 255.0.0.0 2.0.0.0 255.0.0.0\n"},
        // A key longer than the command is cut to its word count.
        Case{"set a b\nset a c\n", 9, "set a b", "set a b\nset a c\n"},
        // A last line without a newline keeps its own line.
        Case{"set a 1", 2, "set b 2", "set a 1\nset b 2\n"},
        // Any other verb records in set mode under its own verb.
        Case{"", 2, "reset x", "reset x\n"}));

TEST(RecordMode, LeadingPartsOfTheVerbs) {
  EXPECT_TRUE(confsh::is_get_verb("g"));
  EXPECT_TRUE(confsh::is_get_verb("get"));
  EXPECT_FALSE(confsh::is_get_verb("gets"));
  EXPECT_EQ(confsh::record_mode("ed"), confsh::RecordMode::edit);
  EXPECT_EQ(confsh::record_mode("de"), confsh::RecordMode::del);
  EXPECT_EQ(confsh::record_mode("s"), confsh::RecordMode::set);
  EXPECT_EQ(confsh::record_mode("delete"), confsh::RecordMode::set);
}

}  // namespace
