// Local datagram sockets, as every daemon of the appliance uses them: UDP on
// the loopback address and Unix datagram sockets under /var/run. Paths are
// appliance paths; the root is put in front here.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common-quillon/time_scale.h"
#include "common-quillon/unique_fd.h"

namespace smsgw {

inline constexpr const char* kLoopback = "127.0.0.1";

// A UDP socket bound to address:port (SO_REUSEADDR); invalid on failure,
// with errno set.
UniqueFd udp_bind(uint16_t port, const char* address = kLoopback);

// An unbound UDP socket, for one-shot senders.
UniqueFd udp_socket();

// One datagram to address:port. False on failure.
bool udp_send_to(int fd, uint16_t port, std::string_view bytes, const char* address = kLoopback);

// Two datagrams to the loopback's port in one system call (a framed
// request's header and text): a sender killed at any moment has sent both
// or neither. False unless both went.
bool udp_send_pair_to(int fd, uint16_t port, std::string_view first, std::string_view second);

// Asks the kernel to keep the loopback's errors for the datagrams this UDP
// socket sends (IP_RECVERR), so that one that found no one listening is
// known. False when the socket refuses.
bool keep_send_errors(int fd);

// Takes the errors kept on such a socket: true when the datagram `sent` (its
// bytes as sent) found no one listening ("port unreachable"); with `sent`
// empty, any datagram the socket sent. An error carries the start of the
// datagram it belongs to, so that one left by an earlier datagram is taken
// and not counted. Nothing is waited for: the loopback queues its error
// within the send itself on the kernels the unit runs (one that defers its
// network work may queue it later; it is then taken by a later call).
bool found_no_listener(int fd, std::string_view sent = {});

// A Unix datagram socket bound to the appliance path (an old socket file is
// removed first); invalid on failure.
UniqueFd unix_dgram_bind(std::string_view appliance_path);

// An unbound Unix datagram socket.
UniqueFd unix_dgram_socket();

// One datagram to the socket at the appliance path. False on failure
// (nobody bound there, buffer full, ...).
bool unix_send_to(int fd, std::string_view appliance_path, std::string_view bytes);
// The same, never waiting: false at once when the receiver's queue is full
// (a datagram that was refused is not queued, and never arrives later).
bool unix_send_now(int fd, std::string_view appliance_path, std::string_view bytes);

// A received datagram and where it came from, so that it can be answered.
struct Datagram {
  std::string bytes;
  sockaddr_storage from{};
  socklen_t from_len = 0;
};

// Reads one datagram of at most max_bytes (a longer one is cut, as recvfrom
// does). Nothing on error (EINTR, EAGAIN, ...).
std::optional<Datagram> receive_datagram(int fd, size_t max_bytes);

// Sends bytes back to the sender of a received datagram.
bool reply_to(int fd, const Datagram& request, std::string_view bytes);

// Waits until fd is readable or the scaled timeout passes. True when
// readable; false on timeout or a signal.
bool wait_readable(int fd, microseconds nominal_timeout);

}  // namespace smsgw
