// The socket side of a push: looking the server up by name with a bounded
// wait, a TCP socket bound to any local address, a connect, a write and the
// reads of the answer, each wait bounded (the socket's send and receive
// time-outs) and scaled by the time scale. A SIGTERM cuts every wait short
// (the caller checks stop_requested()).
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

#include "common-quillon/time_scale.h"
#include "common-quillon/unique_fd.h"

namespace forwarder {

// Waits of a push (nominal, before the time scale).
inline constexpr smsgw::seconds kResolveWait{10};
inline constexpr smsgw::seconds kConnectWait{30};
inline constexpr smsgw::seconds kWriteWait{30};
inline constexpr smsgw::seconds kResponseByteWait{30};
inline constexpr smsgw::seconds kTcpReplyWait{20};

struct ServerEndpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// The first stream address of host:port. A dotted (or IPv6) address is
// taken as it is; a name is looked up in a child process, so that a stuck
// lookup is given up after the bounded wait. Nothing when it cannot be
// resolved in time.
std::optional<ServerEndpoint> resolve_server(const std::string& host, int port);

// A TCP socket of the endpoint's family; invalid on failure.
smsgw::UniqueFd open_stream_socket(const ServerEndpoint& endpoint);
// Binds it to any local address and port.
bool bind_any(int fd, const ServerEndpoint& endpoint);
// Connects within the bounded wait.
bool connect_within(int fd, const ServerEndpoint& endpoint, smsgw::microseconds nominal_wait);
// Writes all bytes on a connected socket; a peer that closes or stops
// reading makes it fail (never a SIGPIPE).
bool write_all(int fd, std::string_view bytes, smsgw::microseconds nominal_wait);
// Up to max bytes that arrive within the wait; an empty text on end of
// stream; nothing on time-out or error.
std::optional<std::string> read_some(int fd, size_t max, smsgw::microseconds nominal_wait);

}  // namespace forwarder
