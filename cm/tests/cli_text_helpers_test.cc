// The text helpers of the configuration-file library: on/off words, dotted
// addresses and netmasks, and the tokenizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cm/cli_common_api.h"

namespace {

// Runs the C text helpers over tables of inputs, one table and loop per test, so a new case is one
// more row. The input is streamed into the table checks' failure messages, which names the row
// that broke. Null inputs are checked beside the ordinary ones, and answer 0 or the zero mask. The
// two helpers that return address text share a buffer, so their results are compared before the
// next call.
TEST(CliCommonApiText, EnableOrDisableAcceptsLeadingParts) {
  struct Case {
    const char* word;
    int result;
  } cases[] = {{"", 1},         {"e", 1},        {"en", 1},      {"enable", 1},
               {"d", 1},        {"dis", 1},      {"disable", 1}, {"enabled", 0},
               {"disabled", 0}, {"Enable", 0},   {"x", 0},       {nullptr, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(cli_is_enable_or_disable(c.word), c.result) << (c.word ? c.word : "(null)");
}

TEST(CliCommonApiText, ValidIpAndNetmaskPrefix) {
  struct Case {
    const char* text;
    int valid_ip;
    int prefix;
  } cases[] = {
      {"0.1.2.3", 1, 0},           {"10.1.1.1", 1, 0},          {"223.255.255.254", 1, 0},
      {"224.0.0.1", 0, 0}, {"10.1.1.255", 0, 0},        {"1.2.3.4.5", 0, 0},
      {"1.2.3", 0, 0},             {"1.2.3.256", 0, 0},         {"-1.2.3.4", 0, 0},
      {"1.2.3.4  ", 1, 0},         {"1.2.3.4x", 0, 0},          {"", 0, 0},
      {"255.255.255.0", 0, 24},    {"255.255.255.255", 0, 32},  {"128.0.0.0", 1, 1},
      {"255.255.0.255", 0, 0},     {"255.0.255.0", 0, 0},       {"127.0.0.0", 1, 0},
      {"0.0.0.0", 1, 0},           {"255.255.255.252", 0, 30},  {"99999999999.1.1.1", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli_is_valid_ip(c.text), c.valid_ip) << c.text;
    EXPECT_EQ(cli_netmask_to_prefix(c.text), c.prefix) << c.text;
  }
  EXPECT_EQ(cli_is_valid_ip(nullptr), 0);
  EXPECT_EQ(cli_netmask_to_prefix(nullptr), 0);
}

TEST(CliCommonApiText, PrefixToNetmaskAndNetworkAddress) {
  struct Case {
    // The prefix is text: above 32 it counts as 32, and negative, non-numeric or null input counts
    // as 0. Letters after the digits are ignored, so "20x" sets 8 + 8 + 4 bits and yields
    // 255.255.240.0.
    const char* prefix;
    const char* mask;
  } cases[] = {{"24", "255.255.255.0"}, {"32", "255.255.255.255"}, {"33", "255.255.255.255"},
               {"0", "0.0.0.0"},        {"-3", "0.0.0.0"},          {"abc", "0.0.0.0"},
               {"1", "128.0.0.0"},      {"20x", "255.255.240.0"},   {nullptr, "0.0.0.0"}};
  for (const auto& c : cases)
    EXPECT_STREQ(cli_prefix_to_netmask(c.prefix), c.mask) << (c.prefix ? c.prefix : "(null)");

  // In the third octet 17 (00010001) and 240 (11110000) share only the bit worth 16; the mask's
  // last octet clears the 5.
  EXPECT_STREQ(cli_network_address("192.168.17.5", "255.255.240.0"), "192.168.16.0");
  EXPECT_STREQ(cli_network_address("10.1.2.3", "junk"), "ERROR");
  // One static buffer: the next call overwrites the last result.
  const char* first = cli_prefix_to_netmask("8");
  cli_network_address("10.1.2.3", "255.255.0.0");
  EXPECT_STREQ(first, "10.1.0.0");
}

TEST(CliCommonApiText, TokenizeFollowsStrtok) {
  struct Case {
    std::string text;
    const char* delimiters;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,,b c", ", ", {"a", "b", "c"}},
      {",,a,", ",", {"a"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"abc", "", {"abc"}},
      {std::string(300, 'x'), ",", {std::string(255, 'x')}},
  };
  for (const auto& c : cases) {
    char* out[129];
    int count = cli_tokenize(c.text.c_str(), out, c.delimiters);
    // This has to stop the test on a mismatch, because the loop below indexes c.fields up to
    // count.
    ASSERT_EQ(count, static_cast<int>(c.fields.size())) << c.text;
    for (int i = 0; i < count; ++i) EXPECT_EQ(out[i], c.fields[i]) << c.text;
    // The list ends with a null pointer, so out needs one slot more than there are fields.
    EXPECT_EQ(out[count], nullptr);
  }
  char* out[2] = {nullptr, nullptr};
  EXPECT_EQ(cli_tokenize(nullptr, out, ","), 0);
  EXPECT_EQ(out[0], nullptr);
}

}  // namespace
