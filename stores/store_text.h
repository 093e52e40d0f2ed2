// The text rules of the stores' requests and records, shared by inboxd and
// outboxd: fields up to a terminator, splitting at characters or at a
// delimiter, request numbers, quotes as the stores keep them, and 32-bit
// lengths in host byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stores {

// The text up to the first zero byte (datagrams carry their terminator).
std::string_view up_to_nul(std::string_view bytes);

// Splits at every one of the characters in separators; empty fields vanish.
std::vector<std::string> split_at_chars(std::string_view text, std::string_view separators);

// Splits at the whole delimiter; a last piece without delimiter is kept
// when it is not empty.
std::vector<std::string> split_at_text(std::string_view text, std::string_view delimiter);

// A non-negative decimal number of at most nine digits filling the whole
// word; nothing otherwise.
std::optional<long> parse_decimal(std::string_view word);

// Every single quote turned into a backquote, as the stores keep texts.
std::string quotes_to_backquotes(std::string_view text);

// 32-bit integers in host byte order; reading needs four bytes at offset.
std::string host_int32(int32_t value);
std::optional<int32_t> read_host_int32(std::string_view bytes, size_t offset);

}  // namespace stores
