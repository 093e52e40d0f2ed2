// Sockets of a push.
#include "forwarder/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "forwarder/signals.h"

namespace forwarder {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for the events on fd for at most the scaled wait; false on
// time-out, error or SIGTERM.
bool wait_for(int fd, short events, smsgw::microseconds nominal_wait) {
  auto deadline = Clock::now() + smsgw::scaled(nominal_wait);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR || stop_requested()) return false;
  }
}

std::optional<ServerEndpoint> numeric_address(const std::string& host, int port) {
  ServerEndpoint e;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&e.address);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    e.length = sizeof(sockaddr_in);
    return e;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&e.address);
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    e.length = sizeof(sockaddr_in6);
    return e;
  }
  return std::nullopt;
}

// In the child: the first stream address of the name, written whole to fd.
[[noreturn]] void look_up_in_child(int fd, const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0 && found) {
    ServerEndpoint e;
    std::memcpy(&e.address, found->ai_addr, found->ai_addrlen);
    e.length = found->ai_addrlen;
    (void)!::write(fd, &e, sizeof e);
  }
  ::_exit(0);
}

}  // namespace

std::optional<ServerEndpoint> resolve_server(const std::string& host, int port) {
  if (host.empty()) return std::nullopt;
  if (auto e = numeric_address(host, port)) return e;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  smsgw::UniqueFd reader(fds[0]), writer(fds[1]);
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    reader.reset();
    look_up_in_child(writer.get(), host, port);
  }
  writer.reset();
  std::optional<ServerEndpoint> result;
  ServerEndpoint e;
  if (wait_for(reader.get(), POLLIN, kResolveWait) &&
      ::read(reader.get(), &e, sizeof e) == static_cast<ssize_t>(sizeof e))
    result = e;
  ::kill(child, SIGKILL);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return result;
}

smsgw::UniqueFd open_stream_socket(const ServerEndpoint& endpoint) {
  return smsgw::UniqueFd(::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool set_wait(int fd, int option, smsgw::microseconds nominal_wait) {
  timeval tv = smsgw::scaled_timeval(nominal_wait);
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // 0 would mean no bound at all
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool bind_any(int fd, const ServerEndpoint& endpoint) {
  // The port is chosen at connect, per destination, as a plain connect
  // would: a bind to port 0 alone must find a port no other socket holds,
  // which runs short when many pushes leave connections in TIME_WAIT.
  int on = 1;
  (void)::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
  sockaddr_storage any{};
  any.ss_family = endpoint.address.ss_family;
  socklen_t length = endpoint.length;
  return ::bind(fd, reinterpret_cast<sockaddr*>(&any), length) == 0;
}

// The socket blocks, bounded by its send and receive time-outs: a connect
// or send that runs out fails with EINPROGRESS or EAGAIN, a receive with
// EAGAIN. SIGTERM interrupts any of them (EINTR).
bool connect_within(int fd, const ServerEndpoint& endpoint, smsgw::microseconds nominal_wait) {
  if (!set_wait(fd, SO_SNDTIMEO, nominal_wait)) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) == 0)
    return true;
  // Interrupted by something other than SIGTERM: the connect goes on.
  if (errno != EINTR || stop_requested() || !wait_for(fd, POLLOUT, nominal_wait)) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool write_all(int fd, std::string_view bytes, smsgw::microseconds nominal_wait) {
  // The connect's bound is the write's when they are the same.
  if (nominal_wait != kConnectWait && !set_wait(fd, SO_SNDTIMEO, nominal_wait)) return false;
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR && !stop_requested()) continue;
    return false;
  }
  return true;
}

std::optional<std::string> read_some(int fd, size_t max, smsgw::microseconds nominal_wait) {
  if (!set_wait(fd, SO_RCVTIMEO, nominal_wait)) return std::nullopt;
  std::string buffer(max, '\0');
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), max, 0);
    if (n >= 0) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    if (errno != EINTR || stop_requested()) return std::nullopt;
  }
}

}  // namespace forwarder
