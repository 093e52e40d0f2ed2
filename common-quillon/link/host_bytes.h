// 16- and 32-bit integers as the link's files, shared memory and datagram
// headers carry them: in the host's byte order (big-endian on the unit), at
// any byte offset.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace smsgw::link {

template <class Int>
void append_int(std::string& out, Int value) {
  char bytes[sizeof(Int)];
  std::memcpy(bytes, &value, sizeof(Int));
  out.append(bytes, sizeof(Int));
}

// The integer at offset; the caller has checked that it fits.
template <class Int>
Int read_int(std::string_view bytes, size_t offset) {
  Int value;
  std::memcpy(&value, bytes.data() + offset, sizeof(Int));
  return value;
}

template <class Int>
void write_int(std::string& bytes, size_t offset, Int value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(Int));
}

// text padded with zero bytes to width (the caller has checked the length).
inline void append_padded(std::string& out, std::string_view text, size_t width) {
  out.append(text);
  out.append(width - text.size(), '\0');
}

// A zero-padded field read up to its first zero byte.
inline std::string_view unpad(std::string_view field) {
  size_t end = field.find('\0');
  return end == std::string_view::npos ? field : field.substr(0, end);
}

}  // namespace smsgw::link
