// Headers, request datagrams and replies of the front-end requests.
#include "common-quillon/link/frontend_framing.h"

#include <cctype>

namespace smsgw::link {

std::string build_length_header(size_t length, HeaderPadding padding) {
  std::string header = std::to_string(length);
  // resize would also cut a longer number, but build_request admits at most 99999, whose five
  // digits leave room for one zero byte.
  if (padding == HeaderPadding::kPadded) header.resize(kLengthHeaderSize, '\0');
  return header;
}

Parsed<size_t> parse_length_header(std::string_view header) {
  // At most six digits are read, so the sum below stays under 1000000 and cannot overflow.
  header = header.substr(0, kLengthHeaderSize);
  size_t length = 0;
  size_t digits = 0;
  // The cast matters because isdigit is undefined for negative char values. Reading stops at the
  // first other byte, so padded and bare headers give the same length.
  while (digits < header.size() && std::isdigit(static_cast<unsigned char>(header[digits]))) {
    length = length * 10 + static_cast<size_t>(header[digits] - '0');
    ++digits;
  }
  if (digits == 0) return Parsed<size_t>::fail("length header without digits");
  if (length == 0) return Parsed<size_t>::fail("length header announces an empty request");
  if (length > kMaxRequestLength) return Parsed<size_t>::fail("request length above 99999");
  return Parsed<size_t>::ok(length);
}

std::optional<FramedRequest> build_request(std::string_view text, HeaderPadding padding) {
  if (text.empty() || text.size() > kMaxRequestLength) return std::nullopt;
  return FramedRequest{build_length_header(text.size(), padding), std::string(text)};
}

std::string build_reply(std::string_view reply) {
  return std::string(reply.substr(0, kReplyBufferSize - 1));
}

std::string parse_reply(std::string_view datagram) {
  // The cut to 1023 bytes comes before the search for a zero byte, so a zero beyond it has no
  // effect.
  datagram = datagram.substr(0, kReplyReceiveSize - 1);
  return std::string(datagram.substr(0, datagram.find('\0')));
}

}  // namespace smsgw::link
