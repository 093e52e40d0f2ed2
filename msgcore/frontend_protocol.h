// The front-end requests as msgcore reads them, as pure functions: the
// tokenizer and the response-file formats. How a request and its reply
// travel is the link's (common-quillon/link/frontend_framing.h).
//
// Response file /var/run/RESPONSE_FILE:
//   entry listing   per entry  <len>"^|^"name"^|^"number"^|^"description"^|^"
//                   (len = the three lengths + 12), then
//                   <len>"^|^MAX_ELEMENTS=<total>"; no newline anywhere
//   group names     name "\n" ... then "MAX_ELEMENTS=<groups>\n"
//   number lookup   name"^|^"number"^|^"description"^|^""\n" per entry
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msgcore {

inline constexpr const char* kResponseFilePath = "/var/run/RESPONSE_FILE";
inline constexpr const char* kInvalidString = "Invalid String to Parse";
inline constexpr std::string_view kFieldEnd = "^|^";

// Reads a request left to right; every token ends at its terminator,
// which is consumed. A token whose terminator does not occur is not
// taken (nothing is returned and the position stays).
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : rest_(text) {}
  // Up to the next blank.
  std::optional<std::string_view> word();
  // Up to the next blank or "^|^", whichever comes first.
  std::optional<std::string_view> keyword();
  // Up to the next "^|^".
  std::optional<std::string_view> field();
  std::string_view rest() const { return rest_; }
  bool at_end() const { return rest_.empty(); }

 private:
  std::optional<std::string_view> take_until(size_t at, size_t terminator_length);
  std::string_view rest_;
};

// A decimal number as the requests write them (leading blanks and a sign
// allowed, trailing text ignored, as atoi reads); 0 when none. Clamped to
// -2147483647..2147483647.
int parse_request_number(std::string_view text);
// The same number where the whole text must be one (blanks around it
// allowed): nothing for "abc", "%n", "3x" or an empty text, so that a
// request that acts on every job for a 0 cannot take a word for one.
std::optional<int> parse_whole_request_number(std::string_view text);

std::string render_entry_record(std::string_view name, std::string_view number,
                                std::string_view description);
std::string render_listing_trailer(int total);
std::string render_group_listing(const std::vector<std::string_view>& names, int total);
std::string render_number_lookup_line(std::string_view name, std::string_view number,
                                      std::string_view description);
// Name lookup lines for the send expansion: number first.
std::string render_name_lookup_line(std::string_view name, std::string_view number,
                                    std::string_view description);

// Records of a length-prefixed record file: decimal length then that many
// bytes, until a length cannot be read or is 0 (or the bytes run out); the
// trigger lists' framing (common-quillon/link/trigger_file.h).
std::vector<std::string_view> split_length_prefixed_records(std::string_view bytes);

}  // namespace msgcore
