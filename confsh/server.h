// The request protocol of the configuration manager: one datagram of text
// in, one datagram of exactly 1024 bytes out (the result, a NUL, zeros), on
// UDP 127.0.0.1:32000, served strictly one at a time. The request and reply
// forms are pure functions; run_server() does the socket work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "confsh/context.h"
#include "confsh/grammar.h"

namespace confsh {

inline constexpr uint16_t kConfshPort = 32000;
inline constexpr size_t kRequestSize = 1024;
inline constexpr size_t kReplySize = 1024;
// The longest command takes 11 words; a request with more is refused.
inline constexpr size_t kMaxWords = 11;

// The text of a request datagram: at most 1023 bytes, ending at the first
// NUL or newline.
std::string request_text(std::string_view datagram);

// The 1024-byte reply: the result cut to 1023 characters, then zeros.
std::string build_reply(std::string_view result);

// Answers one request: splits, matches, calls the handler and records a
// successful change in /var/config/buildrun. Returns the result text.
std::string serve_request(Context& ctx, const Grammar& grammar, std::string_view datagram);

// Reads the grammar file; an unreadable file gives an empty tree.
Grammar load_grammar(const std::string& appliance_path);

// Serves requests on fd for ever; returns only on a socket failure.
int run_server(Context& ctx, const Grammar& grammar, int fd);

}  // namespace confsh
