// Splitting one command line from the host into an AT command, and the
// argument lists of extended commands. Pure functions; the modem decides
// what a command means.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smsgw::modemsim {

enum class AtKind {
  exec,  // AT+CSQ, ATZ, ATE0
  set,   // AT+CMGF=1
  read,  // AT+CMGF?
  test,  // AT+CMGF=?
};

struct AtCommand {
  // Upper case: "" for a bare AT, "E", "Z", "I", "&F" for basic commands,
  // "+CMGF" for extended ones.
  std::string name;
  AtKind kind = AtKind::exec;
  // The text after "=" of a set command, or the digits after a basic
  // command, as the host wrote it.
  std::string args;
  // The whole line from "AT" on, upper case, for matching fault rules.
  std::string line;
};

// Parses one line (without its CR). Nothing for a line that holds no "AT"
// at its start (ignoring leading blanks and control bytes): modems wait
// for "AT" and drop anything else.
std::optional<AtCommand> parse_at_line(std::string_view line);

// Splits a line of several commands joined by ";" (outside quotes) into
// one line per command, each with "AT" in front: "AT+CMGF=1;+CSDH=1"
// gives "AT+CMGF=1" and "AT+CSDH=1". A line without ";" comes back whole.
std::vector<std::string> split_command_line(std::string_view line);

// Splits the arguments at commas outside double quotes; blanks around an
// argument are dropped, quotes are kept.
std::vector<std::string> split_args(std::string_view args);

// An argument without its surrounding double quotes (unchanged when it has
// none).
std::string unquote(std::string_view arg);

// The integer value of an argument; nothing when it is not a number.
std::optional<int> arg_int(std::string_view arg);

}  // namespace smsgw::modemsim
