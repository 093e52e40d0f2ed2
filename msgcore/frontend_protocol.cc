// Tokens and response formats of the front-end requests.
#include "msgcore/frontend_protocol.h"

#include <cctype>
#include <climits>

#include "common-quillon/link/trigger_file.h"

namespace msgcore {

// Cuts front-end requests into tokens, reads their numbers and builds the reply texts. The
// Tokenizer methods find a terminator and leave the cutting to one shared step, which consumes
// token and terminator together, or nothing at all when the terminator is missing. Tokens are
// views into the request text, so that text must outlive them. The render functions only join
// strings and do not escape field contents.
std::optional<std::string_view> Tokenizer::take_until(size_t at, size_t terminator_length) {
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view token = rest_.substr(0, at);
  rest_.remove_prefix(at + terminator_length);
  return token;
}

std::optional<std::string_view> Tokenizer::word() { return take_until(rest_.find(' '), 1); }

std::optional<std::string_view> Tokenizer::keyword() {
  size_t blank = rest_.find(' ');
  size_t field_end = rest_.find(kFieldEnd);
  // Whichever terminator comes first ends the keyword, so a blank inside a later field does not
  // stretch it past the field end.
  if (blank != std::string_view::npos && (field_end == std::string_view::npos || blank < field_end))
    return take_until(blank, 1);
  return take_until(field_end, kFieldEnd.size());
}

std::optional<std::string_view> Tokenizer::field() {
  return take_until(rest_.find(kFieldEnd), kFieldEnd.size());
}

// Lenient: leading white space and a sign are accepted, reading stops at the first other
// character, and text without digits gives 0. "-5x" reads as -5.
int parse_request_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) {
      value = INT_MAX;  // so that value - 1 and -value stay in range
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

// The strict form: "12x", "+" and empty text are refused, while " 12 " gives 12. Digits beyond the
// int range are still accepted and limited by parse_request_number.
std::optional<int> parse_whole_request_number(std::string_view text) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return parse_request_number(text);
}

std::string render_entry_record(std::string_view name, std::string_view number,
                                std::string_view description) {
  std::string record;
  record.reserve(name.size() + number.size() + description.size() + 16);
  // The 12 stands for the four field ends at three characters each. The length leaves out its own
  // digits: "Ann", "123" and "x" give 3 + 3 + 1 + 12 = 19.
  record.append(std::to_string(name.size() + number.size() + description.size() + 12));
  record.append(kFieldEnd).append(name).append(kFieldEnd).append(number).append(kFieldEnd);
  record.append(description).append(kFieldEnd);
  return record;
}

std::string render_listing_trailer(int total) {
  std::string trailer = std::string(kFieldEnd) + "MAX_ELEMENTS=" + std::to_string(total);
  // The length covers the leading field end as well as the text, but not its own digits.
  return std::to_string(trailer.size()) + trailer;
}

// The total is passed separately and need not equal the number of names listed.
std::string render_group_listing(const std::vector<std::string_view>& names, int total) {
  std::string out;
  for (std::string_view n : names) out.append(n).append("\n");
  out.append("MAX_ELEMENTS=").append(std::to_string(total)).append("\n");
  return out;
}

std::string render_number_lookup_line(std::string_view name, std::string_view number,
                                      std::string_view description) {
  std::string out;
  out.append(name).append(kFieldEnd).append(number).append(kFieldEnd);
  out.append(description).append(kFieldEnd).append("\n");
  return out;
}

std::string render_name_lookup_line(std::string_view name, std::string_view number,
                                    std::string_view description) {
  // Swapping the first two arguments puts the number ahead of the name in the line.
  return render_number_lookup_line(number, name, description);
}

std::vector<std::string_view> split_length_prefixed_records(std::string_view bytes) {
  return smsgw::link::split_trigger_records(bytes).records;
}

}  // namespace msgcore
