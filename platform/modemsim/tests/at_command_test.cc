// Splitting host lines into AT commands.
#include "platform/modemsim/at_command.h"

#include <gtest/gtest.h>

using namespace smsgw::modemsim;

// Checks how a line from the host is taken apart: first into joined commands, then into name, kind
// and arguments, and last into single argument values. The cases are plain tables of input and
// expected parts, with no modem involved. Quotes matter throughout, since commas and semicolons
// inside them must not split anything.
TEST(AtCommand, SplitsNameKindAndArguments) {
  struct Case {
    const char* line;
    const char* name;
    AtKind kind;
    const char* args;
  } cases[] = {
      {"AT", "", AtKind::exec, ""},
      {"at", "", AtKind::exec, ""},
      {"ATE0", "E", AtKind::exec, "0"},
      {"ATZ", "Z", AtKind::exec, ""},
      {"AT&F", "&F", AtKind::exec, ""},
      {"AT+CSQ", "+CSQ", AtKind::exec, ""},
      {"at+cmgf=1", "+CMGF", AtKind::set, "1"},
      {"AT+CMGF?", "+CMGF", AtKind::read, ""},
      {"AT+CMGF=?", "+CMGF", AtKind::test, ""},
      {"AT+CMGS=\"+49 170\"", "+CMGS", AtKind::set, "\"+49 170\""},
      {"AT+CMGL=\"REC UNREAD\"", "+CMGL", AtKind::set, "\"REC UNREAD\""},
      {"\x1b AT+CPIN?", "+CPIN", AtKind::read, ""},
  };
  for (const auto& c : cases) {
    auto command = parse_at_line(c.line);
    ASSERT_TRUE(command) << c.line;
    EXPECT_EQ(command->name, c.name) << c.line;
    EXPECT_EQ(command->kind, c.kind) << c.line;
    EXPECT_EQ(command->args, c.args) << c.line;
  }
  // line holds the whole command in upper case, even when the host typed it in lower case.
  EXPECT_EQ(parse_at_line("at+cmgd=1,4")->line, "AT+CMGD=1,4");
}

TEST(AtCommand, LinesWithoutATAreNoCommands) {
  // "TA" and "+CSQ" show that the letters A and T must stand in that order and can't be left out.
  for (const char* line : {"", "\x1b", "A", "hello", "TA", "+CSQ"})
    EXPECT_FALSE(parse_at_line(line)) << line;
}

TEST(AtCommand, ArgumentsSplitOutsideQuotes) {
  EXPECT_EQ(split_args("2,2,0,0,0"), (std::vector<std::string>{"2", "2", "0", "0", "0"}));
  // The comma inside the quotes doesn't split, the quotes stay on the argument, and the blank
  // after the second comma is dropped. Taking the quotes off is left to unquote.
  EXPECT_EQ(split_args("\"a,b\", 145"), (std::vector<std::string>{"\"a,b\"", "145"}));
  EXPECT_EQ(split_args(",4"), (std::vector<std::string>{"", "4"}));
  EXPECT_TRUE(split_args("").empty());
  EXPECT_EQ(unquote("\"PCCP437\""), "PCCP437");
  EXPECT_EQ(unquote("+4917"), "+4917");
  EXPECT_EQ(arg_int(" 12 "), 12);
  EXPECT_FALSE(arg_int("1x"));
  EXPECT_FALSE(arg_int(""));
}

TEST(AtCommand, JoinedCommandsSplitOutsideQuotes) {
  // Commands after a semicolon come without AT, so the split puts it back and each piece can be
  // parsed as a line of its own.
  EXPECT_EQ(split_command_line("AT+CMGF=1;+CSDH=1"),
            (std::vector<std::string>{"AT+CMGF=1", "AT+CSDH=1"}));
  // A trailing semicolon adds no empty command.
  EXPECT_EQ(split_command_line("AT+CSQ;"), (std::vector<std::string>{"AT+CSQ"}));
  EXPECT_EQ(split_command_line("AT+CMGS=\"a;b\""), (std::vector<std::string>{"AT+CMGS=\"a;b\""}));
  EXPECT_EQ(split_command_line("ATE0;V1"), (std::vector<std::string>{"ATE0", "ATV1"}));
}
