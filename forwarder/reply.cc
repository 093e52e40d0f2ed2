// Judging the server's answer.
#include "forwarder/reply.h"

#include <algorithm>
#include <cctype>

namespace forwarder {
namespace {

// The next blank-separated word of rest (leading blanks skipped).
std::string_view next_word(std::string_view& rest) {
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  size_t end = rest.find(' ');
  std::string_view word = rest.substr(0, end);
  // The blank after the word stays at the front of rest for the next call to skip: "HTTP/1.1 200
  // OK" yields "HTTP/1.1" and leaves " 200 OK".
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return word;
}

std::optional<int> decimal_status(std::string_view word) {
  // Nine digits at most keep the value at or below 999999999, which a 32-bit int holds.
  if (word.empty() || word.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : word) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

bool HeaderReader::feed(char c) {
  header_ += c;
  if (c == '\n') {
    if (!line_has_content_) return true;
    line_has_content_ = false;
  } else if (c != '\r') {
    line_has_content_ = true;
  }
  // A full buffer reports completion just as the empty line does, so the header handed on may stop
  // in the middle of a line.
  return header_.size() >= kMaxResponseHeader;
}

// The first word and the status are judged apart, so both failures may be set at once. "FOO 200
// OK" sets status_ok and non_http but not delivered.
HttpVerdict evaluate_http_header(std::string_view header) {
  HttpVerdict verdict;
  size_t start = header.find_first_not_of('\n');
  std::string_view line =
      start == std::string_view::npos ? std::string_view() : header.substr(start);
  line = line.substr(0, line.find_first_of("\r\n"));
  std::string_view rest = line;
  std::string_view first = next_word(rest);
  bool http = first.find("http") != std::string_view::npos ||
              first.find("HTTP") != std::string_view::npos;
  if (!http) {
    // When only blanks are left, the search gives npos, and substr would throw for a start past
    // the end; min turns that into an empty view.
    std::string_view shown = rest.substr(std::min(rest.size(), rest.find_first_not_of(' ')));
    if (shown.ends_with('\r')) shown.remove_suffix(1);
    verdict.non_http = "Got a non-HTTP response. The first line was:" + std::string(shown);
  }
  std::optional<int> status = decimal_status(next_word(rest));
  size_t reason_start = rest.find_first_not_of(' ');
  std::string_view reason =
      reason_start == std::string_view::npos ? std::string_view() : rest.substr(reason_start);
  reason = reason.substr(0, reason.find_first_of("\r\n"));
  if (status == 200) {
    verdict.status_ok = true;
    verdict.delivered = http;
    return verdict;
  }
  // A status needs a reason to be shown: "HTTP/1.1 404 Not Found" gives "404 Not Found", while
  // "HTTP/1.1 404" gives "Invalid Response".
  if (status && !reason.empty())
    verdict.status_failure = std::to_string(*status) + " " + std::string(reason);
  else
    verdict.status_failure = "Invalid Response";
  return verdict;
}

bool tcp_reply_ok(std::string_view reply) { return reply.starts_with("OK"); }

}  // namespace forwarder
