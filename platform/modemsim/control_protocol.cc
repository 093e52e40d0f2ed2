// Escaping, request splitting and report lines of the control protocol.
#include "platform/modemsim/control_protocol.h"

#include <cstdio>

#include "common-quillon/parsing.h"

namespace smsgw::modemsim {

// Converts between raw bytes and one-line text, and builds and reads the lines of the control
// protocol on top of that. Escaping leaves no line break in its output, so a newline can mark the
// end of a request or a report line. Blanks separate the fields, which is why a text, whose blanks
// stay as they are, comes last in a line and is read to its end. Parsing gives nothing at a bad
// escape rather than a partly decoded value.
std::string escape_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          out += static_cast<char>(c);
        } else {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        }
    }
  }
  return out;
}

// Replacing after escaping works because escape_bytes emits a blank just where the input had one.
// unescape_bytes turns the \x20 back into a blank.
std::string escape_word(std::string_view bytes) {
  std::string out;
  for (char c : escape_bytes(bytes)) {
    if (c == ' ') out += "\\x20";
    else out += c;
  }
  return out;
}

std::optional<std::string> unescape_bytes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Both digits must be present: in "\x41" i is 1 and 1 + 2 is below the size 4, while "\x4"
        // has size 3 and is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Leaves i on the second digit; the loop's own increment then moves past it.
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::optional<ControlRequest> parse_control_request(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  ControlRequest request;
  size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] == ' ') {
      ++pos;
      continue;
    }
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view word = line.substr(pos, end - pos);
    // Just one blank after "--" is a separator, so further blanks belong to the tail. A line that
    // ends in "--" has a tail that is present but empty.
    if (word == "--") {
      request.has_tail = true;
      std::string_view tail = end < line.size() ? line.substr(end + 1) : std::string_view{};
      auto bytes = unescape_bytes(tail);
      if (!bytes) return std::nullopt;
      request.tail = std::move(*bytes);
      break;
    }
    request.words.emplace_back(word);
    pos = end;
  }
  // Callers rely on this to read words[0] without a check of their own.
  if (request.words.empty()) return std::nullopt;
  return request;
}

std::vector<std::pair<std::string, std::string>> parse_options(
    const std::vector<std::string>& words, size_t from) {
  std::vector<std::pair<std::string, std::string>> options;
  for (size_t i = from; i < words.size(); ++i) {
    // Cuts at the first "=", so "a=b=c" gives the key "a" and the value "b=c". Order and repeated
    // keys are kept, and values stay escaped.
    size_t eq = words[i].find('=');
    if (eq == std::string::npos) continue;
    options.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
  }
  return options;
}

std::string sent_line(std::string_view to, int dcs, std::string_view encoding,
                      std::string_view cscs, int mr, std::string_view text) {
  return "to=" + std::string(to) + " dcs=" + std::to_string(dcs) + " enc=" + std::string(encoding) +
         " cscs=" + std::string(cscs) + " mr=" + std::to_string(mr) + " text=" + escape_bytes(text);
}

std::string transcript_line(bool from_host, std::string_view bytes) {
  return std::string(from_host ? "> " : "< ") + escape_bytes(bytes);
}

std::string stored_line(int index, std::string_view stat, std::string_view encoding,
                        std::string_view from, std::string_view text) {
  // The sender stands in the middle of the line, so its blanks must be escaped; a name such as "My
  // Shop" would otherwise end at "My".
  return "index=" + std::to_string(index) + " stat=" + std::string(stat) +
         " enc=" + std::string(encoding) + " from=" + escape_word(from) +
         " text=" + escape_bytes(text);
}

std::optional<std::string> line_field(std::string_view line, std::string_view key) {
  std::string needle = std::string(key) + "=";

  size_t pos = 0;
  while (pos < line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view word = line.substr(pos, end - pos);
    if (word.starts_with(needle)) {
      // Read from the line and not from the word, which ends at the first blank. Other fields are
      // returned still escaped, so a caller that wants the plain sender has to unescape it.
      if (key == "text") return unescape_bytes(line.substr(pos + needle.size()));
      return std::string(word.substr(needle.size()));
    }
    pos = end + 1;
  }
  return std::nullopt;
}

std::string_view encoding_of_dcs(int dcs) {
  // The mask drops the other bits: 24 & 12 is 8 and gives "ucs2". Both 0 and 12 end in the
  // default.
  switch (dcs & 0x0C) {
    case 0x04: return "8bit";
    case 0x08: return "ucs2";
    default: return "7bit";
  }
}

}  // namespace smsgw::modemsim
