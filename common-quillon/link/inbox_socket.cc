// Headers and message datagrams towards the inbox store.
#include "common-quillon/link/inbox_socket.h"

#include "common-quillon/link/host_bytes.h"

namespace smsgw::link {

std::string build_store_header(StoreHeader header) {
  std::string out;
  // The template takes each integer's width from its field, so both must stay int32_t for the
  // header to be 8 bytes.
  append_int(out, header.type);
  append_int(out, header.value);
  return out;
}

Parsed<StoreHeader> parse_store_header(std::string_view datagram) {
  // The exact size check also keeps both reads below within the datagram.
  if (datagram.size() != kStoreHeaderSize)
    return Parsed<StoreHeader>::fail("store header of " + std::to_string(datagram.size()) +
                                     " bytes, not 8");
  return Parsed<StoreHeader>::ok({read_int<int32_t>(datagram, 0), read_int<int32_t>(datagram, 4)});
}

std::string build_store_message(std::string_view received_sms) {
  std::string out(received_sms);
  out.push_back('\0');
  return out;
}

StoreHeader store_message_header(std::string_view store_message) {
  // Pass the result of build_store_message here, not the bare message: the announced length counts
  // the zero byte, so 10 bytes are announced as 11.
  return {kStoreTypeMessage, static_cast<int32_t>(store_message.size())};
}

std::string_view parse_store_message(std::string_view datagram) {
  return datagram.substr(0, datagram.find('\0'));
}

}  // namespace smsgw::link
