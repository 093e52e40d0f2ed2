// The framing of the front-end requests to msgcore on UDP 127.0.0.1:20205:
// how a request and its reply travel. What the request texts mean is
// msgcore's (msgcore/frontend_protocol.h and frontend_requests.h).
//
//   | Datagram | From   | Bytes                                            |
//   |----------|--------|--------------------------------------------------|
//   | header   | client | decimal length of the text ("%d"), padded with   |
//   |          |        | zero bytes to 6 bytes; bare digits read the same |
//   | text     | client | the request text, exactly that many bytes, no    |
//   |          |        | terminator                                       |
//   | reply    | msgcore| the reply text, at most 599 bytes, no terminator |
//   |          |        | (a zero-length datagram for an empty reply), to  |
//   |          |        | the address the text came from                   |
//
// A request text is 1..99999 bytes. Clients receive at most 1024 bytes of
// reply and read it up to the first zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr uint16_t kFrontendPort = 20205;
inline constexpr size_t kLengthHeaderSize = 6;
inline constexpr size_t kMaxRequestLength = 99999;
// msgcore's reply buffer; the reply is its text, so at most one byte less.
inline constexpr size_t kReplyBufferSize = 600;
// What a client receives of a reply.
inline constexpr size_t kReplyReceiveSize = 1024;

// How a client writes the header: the web forms pad it to 6 bytes, the
// page generator sends the bare digits.
enum class HeaderPadding { kPadded, kBareDigits };

// The header for a text of the given length.
std::string build_length_header(size_t length, HeaderPadding padding = HeaderPadding::kPadded);

// The request length a header announces: the decimal digits at its start
// (at most 6 bytes are looked at). Refuses a header without digits, a
// length of 0 and one above 99999.
Parsed<size_t> parse_length_header(std::string_view header);

// The two datagrams of one request, in the order they are sent.
struct FramedRequest {
  std::string header;
  std::string text;
};

// Nothing for a text that cannot be framed (empty, or over 99999 bytes):
// msgcore would drop its header.
std::optional<FramedRequest> build_request(std::string_view text,
                                           HeaderPadding padding = HeaderPadding::kPadded);

// The reply datagram msgcore sends for a reply text: cut to what its reply
// buffer holds.
std::string build_reply(std::string_view reply);

// The reply text a client reads from a received datagram: at most 1023
// bytes, up to the first zero byte.
std::string parse_reply(std::string_view datagram);

}  // namespace smsgw::link
