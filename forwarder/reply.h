// Reading and judging the customer server's answer, as pure functions: the
// HTTP response header gathered byte by byte, its status line evaluated, and
// the TCP reply checked for "OK".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace forwarder {

// Longest response header kept; what comes after it is not read.
inline constexpr size_t kMaxResponseHeader = 8192;
// Longest TCP reply kept (the first chunk).
inline constexpr size_t kMaxTcpReply = 512;

// Gathers a response header one byte at a time: a LF that arrives while the
// current line is empty (CR bytes do not count) ends it.
class HeaderReader {
 public:
  // Takes one byte; true once the header is complete (or full).
  bool feed(char c);
  const std::string& header() const { return header_; }
  bool anything_received() const { return !header_.empty(); }

 private:
  std::string header_;
  bool line_has_content_ = false;
};

// The verdict on a response header.
struct HttpVerdict {
  bool delivered = false;  // an HTTP status line with status 200
  bool status_ok = false;  // status 200, whatever the first word
  // "Got a non-HTTP response. The first line was:<rest>" when the first
  // word names no HTTP version.
  std::optional<std::string> non_http;
  // "%d %s" (status, reason) or "Invalid Response" for any status but 200.
  std::optional<std::string> status_failure;
};
HttpVerdict evaluate_http_header(std::string_view header);

// A TCP reply that begins with "OK".
bool tcp_reply_ok(std::string_view reply);

}  // namespace forwarder
