// The control protocol of the modem simulator as pure functions: escaping
// of bytes, splitting of a request line into words and a tail, and the
// report lines. The socket code (control_server) and the client library
// (modemsim_client) use them; neither builds or parses these texts itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace smsgw::modemsim {

// \\ \r \n \t and \xHH for the other bytes outside 0x20..0x7e.
std::string escape_bytes(std::string_view bytes);
// escape_bytes with blanks as \x20 too, for a value inside a line of
// blank-separated fields.
std::string escape_word(std::string_view bytes);
// The inverse; nothing for a bad or cut escape.
std::optional<std::string> unescape_bytes(std::string_view text);

// A request: the blank-separated words before a "--" word, and the escaped
// tail after "-- " (unescaped here; has_tail tells whether "--" was there).
struct ControlRequest {
  std::vector<std::string> words;
  bool has_tail = false;
  std::string tail;
};

// Nothing when the tail holds a bad escape or the line has no word.
std::optional<ControlRequest> parse_control_request(std::string_view line);

// The key=value words of words[from..] as pairs; other words are skipped.
std::vector<std::pair<std::string, std::string>> parse_options(
    const std::vector<std::string>& words, size_t from);

// Report lines, one per item (see README.md for the layouts).
std::string sent_line(std::string_view to, int dcs, std::string_view encoding,
                      std::string_view cscs, int mr, std::string_view text);
std::string transcript_line(bool from_host, std::string_view bytes);
// stat is "unread" or "read".
std::string stored_line(int index, std::string_view stat, std::string_view encoding,
                        std::string_view from, std::string_view text);

// The value of key in a line of blank-separated key=value fields. The field
// "text" runs to the end of the line and is unescaped.
std::optional<std::string> line_field(std::string_view line, std::string_view key);

// "7bit", "8bit", "ucs2" from a data coding scheme.
std::string_view encoding_of_dcs(int dcs);

}  // namespace smsgw::modemsim
