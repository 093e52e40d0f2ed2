// Socket set-up and single-datagram I/O.
#include "common-quillon/datagram.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "common-quillon/root_path.h"

namespace smsgw {
namespace {

// Opens UDP and Unix datagram sockets and moves whole messages through them, using addresses built
// by make_inet and make_unix. Sockets are returned as a UniqueFd, which is invalid when a step
// failed, and a send succeeds only if the kernel took every byte. A server waits with
// wait_readable, reads a Datagram and passes it to reply_to, which answers the address stored in
// it. To learn that nobody listens, keep_send_errors must be called before the send that
// found_no_listener asks about.
bool make_inet(sockaddr_in& addr, uint16_t port, const char* address) {
  addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  return ::inet_pton(AF_INET, address, &addr.sin_addr) == 1;
}

bool make_unix(sockaddr_un& addr, std::string_view appliance_path) {
  std::string path = root_path(appliance_path);
  addr = {};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit as well: with Linux's 108-byte sun_path the longest path is 107
  // bytes, root included.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

UniqueFd udp_socket() { return UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

bool keep_send_errors(int fd) {
  int on = 1;
  return ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0;
}

bool found_no_listener(int fd, std::string_view sent) {
  pollfd p{fd, 0, 0};  // no events asked: only an error shows
  // poll reports POLLERR without being asked for it, and the zero timeout makes this a mere look.
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLERR)) return false;
  bool port_unreachable = false;
  char data[512], control[512];
  for (;;) {
    iovec io{data, sizeof data};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT);
    // An empty queue ends the loop. A match does not, so that errors still queued are not left for
    // a later call.
    if (n < 0) break;
    // The start of the datagram the error belongs to.
    std::string_view of(data, static_cast<size_t>(n));
    // The returned bytes may be cut short, so a prefix is enough: for "hello", "hel" counts and
    // "help" does not. Two datagrams with equal bytes cannot be told apart.
    bool ours = sent.empty() || (!of.empty() && sent.starts_with(of));
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
        sock_extended_err error{};
        // The bytes are copied out rather than read through a cast pointer, which avoids relying
        // on the alignment of control.
        std::memcpy(&error, CMSG_DATA(c), sizeof error);
        port_unreachable = port_unreachable || (ours && error.ee_errno == ECONNREFUSED);
      }
  }
  return port_unreachable;
}

UniqueFd udp_bind(uint16_t port, const char* address) {
  UniqueFd fd = udp_socket();
  if (!fd) return fd;
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr;
  if (!make_inet(addr, port, address) ||
      ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return UniqueFd();
  return fd;
}

bool udp_send_to(int fd, uint16_t port, std::string_view bytes, const char* address) {
  sockaddr_in addr;
  if (!make_inet(addr, port, address)) return false;
  return ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                  sizeof addr) == static_cast<ssize_t>(bytes.size());
}

bool udp_send_pair_to(int fd, uint16_t port, std::string_view first, std::string_view second) {
  sockaddr_in addr;
  if (!make_inet(addr, port, kLoopback)) return false;
  // iovec has no const form, hence the casts; sending only reads the bytes.
  iovec io[2] = {{const_cast<char*>(first.data()), first.size()},
                 {const_cast<char*>(second.data()), second.size()}};
  mmsghdr messages[2]{};
  for (int i = 0; i < 2; ++i) {
    messages[i].msg_hdr.msg_name = &addr;
    messages[i].msg_hdr.msg_namelen = sizeof addr;
    messages[i].msg_hdr.msg_iov = &io[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  // sendmmsg returns how many messages went out, which can be 1, so both the count and the two
  // lengths are checked.
  return ::sendmmsg(fd, messages, 2, MSG_NOSIGNAL) == 2 && messages[0].msg_len == first.size() &&
         messages[1].msg_len == second.size();
}

UniqueFd unix_dgram_socket() { return UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

UniqueFd unix_dgram_bind(std::string_view appliance_path) {
  sockaddr_un addr;
  if (!make_unix(addr, appliance_path)) return UniqueFd();
  UniqueFd fd = unix_dgram_socket();
  if (!fd) return fd;
  ::unlink(addr.sun_path);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
  return fd;
}

namespace {

bool unix_send(int fd, std::string_view appliance_path, std::string_view bytes, int flags) {
  sockaddr_un addr;
  if (!make_unix(addr, appliance_path)) return false;
  return ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags,
                  reinterpret_cast<sockaddr*>(&addr),
                  sizeof addr) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

bool unix_send_to(int fd, std::string_view appliance_path, std::string_view bytes) {
  return unix_send(fd, appliance_path, bytes, 0);
}

bool unix_send_now(int fd, std::string_view appliance_path, std::string_view bytes) {
  return unix_send(fd, appliance_path, bytes, MSG_DONTWAIT);
}

std::optional<Datagram> receive_datagram(int fd, size_t max_bytes) {
  Datagram d;
  d.bytes.resize(max_bytes);
  // recvfrom reads this as the space available and overwrites it with the sender's real address
  // length, which reply_to needs.
  d.from_len = sizeof d.from;
  ssize_t n = ::recvfrom(fd, d.bytes.data(), max_bytes, 0, reinterpret_cast<sockaddr*>(&d.from),
                         &d.from_len);
  if (n < 0) return std::nullopt;
  // An empty datagram gives n = 0 and is returned with empty bytes; it is neither an error nor an
  // end of stream.
  d.bytes.resize(static_cast<size_t>(n));
  return d;
}

bool reply_to(int fd, const Datagram& request, std::string_view bytes) {
  return ::sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&request.from),
                  request.from_len) == static_cast<ssize_t>(bytes.size());
}

bool wait_readable(int fd, microseconds nominal_timeout) {
  fd_set set;
  FD_ZERO(&set);
  // An fd_set holds only descriptors below FD_SETSIZE, so fd must be non-negative and under that
  // limit.
  FD_SET(fd, &set);
  // select on Linux changes both the set and the timeout, so both are built anew for each call.
  timeval tv = scaled_timeval(nominal_timeout);
  return ::select(fd + 1, &set, nullptr, nullptr, &tv) > 0;
}

}  // namespace smsgw
