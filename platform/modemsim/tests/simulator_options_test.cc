// The command line of modemsim.
#include "platform/modemsim/simulator_options.h"

#include <gtest/gtest.h>

using namespace smsgw::modemsim;

// Parsing and device choice are checked as a pair: the parser keeps what was asked for, and
// devices_to_serve weighs it against the unit's own count. Named devices win over both counts, and
// --modems wins over the unit count, so "--modems 1" on a unit of 8 still gives one device. A
// count of one means /dev/ttyS0, while 2 and 4 give the lettered ttyMU1 names from "a" on.
TEST(SimulatorOptions, DevicesComeFromArgumentsOrCount) {
  struct Case {
    std::vector<std::string> args;
    int unit_count;
    std::vector<std::string> devices;
  } cases[] = {
      {{}, 1, {"/dev/ttyS0"}},
      {{}, 4, {"/dev/ttyMU1a", "/dev/ttyMU1b", "/dev/ttyMU1c", "/dev/ttyMU1d"}},
      {{"--modems", "2"}, 1, {"/dev/ttyMU1a", "/dev/ttyMU1b"}},
      {{"--modems", "1"}, 8, {"/dev/ttyS0"}},
      {{"/dev/ttyMU1c", "/dev/x"}, 8, {"/dev/ttyMU1c", "/dev/x"}},
  };
  for (const auto& c : cases) {
    std::string error;
    auto options = parse_simulator_options(c.args, error);
    // ASSERT rather than EXPECT, because the next line dereferences options.
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(devices_to_serve(*options, c.unit_count), c.devices);
  }
}

// The messages are compared whole, so a change of wording in the parser has to be made here too.
TEST(SimulatorOptions, BadCommandLinesSayWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--modems"}, "--modems needs a value"},
      {{"--modems", "9"}, "--modems takes 1 to 8"},
      {{"--profile", "nokia"}, "unknown profile nokia (profiles: default, simcom, quirky)"},
      {{"--control", "rel.ctl"}, "--control takes an absolute path"},
      {{"dev/ttyS0"}, "device dev/ttyS0 is not an absolute path"},
      {{"--modems", "2", "/dev/ttyS0"}, "give devices or --modems, not both"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"--numbers", "+4917,abc"}, "--numbers takes numbers (or -) separated by commas"},
  };
  for (const auto& c : cases) {
    // A fresh string for each case, so that a message left by the case before cannot satisfy the
    // comparison.
    std::string error;
    EXPECT_FALSE(parse_simulator_options(c.args, error));
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  auto options = parse_simulator_options({"--help", "--no-sim", "--profile", "simcom"}, error);
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->help && options->no_sim);
  EXPECT_EQ(options->profile, "simcom");
  options = parse_simulator_options({"--numbers", "+4917001,-,0170"}, error);
  ASSERT_TRUE(options);
  // "-" keeps its place as an empty string, so "0170" stays the third number.
  EXPECT_EQ(options->numbers, (std::vector<std::string>{"+4917001", "", "0170"}));
}
