// What msgcore sends to the inbox store on /var/run/INBOXSQL_SMS, from its
// bound /var/run/INBOXSQL_SMSTEMP socket. Every datagram is first an 8-byte
// header, 32-bit integers in host order:
//
//   | bytes | field                                                   |
//   |-------|---------------------------------------------------------|
//   | 0..3  | type: 1 a received message follows, 4 forwarding switch |
//   | 4..7  | value: type 1 the next datagram's length; type 4 0 off, |
//   |       | anything else on                                        |
//
// For type 1 the next datagram is the received-message datagram msgcore
// got from a modem driver (msgcore_socket.h) with a terminating zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr const char* kInboxSocketPath = "/var/run/INBOXSQL_SMS";
inline constexpr size_t kStoreHeaderSize = 8;
inline constexpr int32_t kStoreTypeMessage = 1;
inline constexpr int32_t kStoreTypeForwarding = 4;

struct StoreHeader {
  int32_t type = 0;
  int32_t value = 0;
};

std::string build_store_header(StoreHeader header);
// Exactly 8 bytes; any type is returned, the receiver decides on it.
Parsed<StoreHeader> parse_store_header(std::string_view datagram);

// The message datagram that follows a type 1 header, and that header.
std::string build_store_message(std::string_view received_sms);
StoreHeader store_message_header(std::string_view store_message);
// The received-message datagram inside: the bytes up to the first zero.
std::string_view parse_store_message(std::string_view datagram);

}  // namespace smsgw::link
