// Command-line splitting for the simulated modems.
#include "platform/modemsim/at_command.h"

#include <cctype>
#include <charconv>

namespace smsgw::modemsim {

namespace {

// Takes text from the host apart in steps that can be chained. split_command_line cuts a joined
// line into single commands, parse_at_line sorts one of them into name, kind and args, and
// split_args, unquote and arg_int break up the args. Nothing is kept between calls, and the
// results own their text, so the input may go away afterwards. Names are put in upper case for
// comparison, while args keep the case the host wrote, since they may hold quoted text.
std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '%' || c == '&';
}

}  // namespace

std::optional<AtCommand> parse_at_line(std::string_view line) {
  size_t start = 0;
  while (start < line.size() &&
         (static_cast<unsigned char>(line[start]) <= ' ' || line[start] == 0x7f))
    ++start;
  line.remove_prefix(start);
  if (line.size() < 2 || std::toupper(static_cast<unsigned char>(line[0])) != 'A' ||
      std::toupper(static_cast<unsigned char>(line[1])) != 'T')
    return std::nullopt;
  AtCommand command;
  command.line = upper(trim(line));
  std::string_view body = trim(line.substr(2));
  if (body.empty()) return command;
  // The characters after the name decide the kind: "AT+CMGF=1" gives the name "+CMGF", the rest
  // "=1" and so a set with args "1". "=?" has to be tested before a plain "=", or a test command
  // would pass for a set with args "?".
  if (body.front() == '+' || body.front() == '^' || body.front() == '$') {
    size_t end = 1;
    while (end < body.size() && is_name_char(body[end])) ++end;
    command.name = upper(body.substr(0, end));
    std::string_view rest = body.substr(end);
    if (rest == "?") {
      command.kind = AtKind::read;
    } else if (rest == "=?") {
      command.kind = AtKind::test;
    } else if (!rest.empty() && rest.front() == '=') {
      command.kind = AtKind::set;
      command.args = std::string(trim(rest.substr(1)));
    } else {
      command.args = std::string(trim(rest));
    }
    return command;
  }
  // Basic command: one letter (or & and a letter), then digits.
  size_t end = body.front() == '&' && body.size() > 1 ? 2 : 1;
  // "ATE0" gives "E" with args "0", "AT&F1" gives "&F" with "1".
  command.name = upper(body.substr(0, end));
  std::string_view rest = body.substr(end);
  if (rest == "?") {
    command.kind = AtKind::read;
  } else {
    command.args = std::string(trim(rest));
  }
  return command;
}

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      out.push_back(std::move(current));
      // A moved-from string has no specified content, so it is emptied before the next piece.
      current.clear();
      continue;
    }
    current += c;
  }
  out.push_back(std::move(current));
  for (size_t i = 1; i < out.size(); ++i) out[i] = "AT" + std::string(trim(out[i]));
  // "AT+CSQ;" ends in an empty command: drop it.
  if (out.size() > 1 && out.back() == "AT") out.pop_back();
  return out;
}

std::vector<std::string> split_args(std::string_view args) {
  std::vector<std::string> out;
  // Without this, blank arguments would give one empty entry instead of none. Empty places between
  // commas do count: "1,,2" gives three entries.
  if (trim(args).empty()) return out;
  std::string current;
  bool quoted = false;
  for (char c : args) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      out.emplace_back(trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  out.emplace_back(trim(current));
  return out;
}

std::string unquote(std::string_view arg) {
  arg = trim(arg);
  if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"')
    return std::string(arg.substr(1, arg.size() - 2));
  return std::string(arg);
}

std::optional<int> arg_int(std::string_view arg) {
  arg = trim(arg);
  int value = 0;
  auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), value);
  // The number must fill the whole argument: "12a" stops early and is refused, as is a value too
  // large for int. A minus sign is accepted, a leading plus is not.
  if (ec != std::errc() || ptr != arg.data() + arg.size() || arg.empty()) return std::nullopt;
  return value;
}

}  // namespace smsgw::modemsim
