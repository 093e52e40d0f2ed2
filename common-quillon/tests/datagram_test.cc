// The loopback's "port unreachable", told per datagram.
#include "common-quillon/datagram.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace {

using smsgw::found_no_listener;
using smsgw::UniqueFd;

uint16_t port_of(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return ntohs(addr.sin_port);
}

// Until the socket holds an error (not taken).
bool error_waits(int fd) {
  pollfd p{fd, 0, 0};
  return ::poll(&p, 1, 5000) == 1 && (p.revents & POLLERR);
}

TEST(Datagrams, APortWithNoListenerIsToldPerDatagram) {
  UniqueFd listener = smsgw::udp_bind(0);
  ASSERT_TRUE(listener);
  const uint16_t open = port_of(listener.get());
  uint16_t closed = 0;
  {
    UniqueFd gone = smsgw::udp_bind(0);
    ASSERT_TRUE(gone);
    closed = port_of(gone.get());
  }
  ASSERT_TRUE(open && closed);
  UniqueFd fd = smsgw::udp_socket();
  ASSERT_TRUE(fd && smsgw::keep_send_errors(fd.get()));

  // An error left by a datagram to no one is not a later datagram's. (The
  // kernel fails the one send after it, sending nothing, and keeps the error.)
  ASSERT_TRUE(smsgw::udp_send_to(fd.get(), closed, "first"));
  ASSERT_TRUE(error_waits(fd.get()));
  EXPECT_FALSE(smsgw::udp_send_to(fd.get(), open, "not sent"));
  ASSERT_TRUE(smsgw::udp_send_to(fd.get(), open, "second"));
  EXPECT_FALSE(found_no_listener(fd.get(), "second"));
  auto got = smsgw::receive_datagram(listener.get(), 64);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "second");

  ASSERT_TRUE(smsgw::udp_send_to(fd.get(), closed, "third"));
  EXPECT_TRUE(found_no_listener(fd.get(), "third"));
  EXPECT_FALSE(found_no_listener(fd.get(), "third")) << "the error was taken";
  ASSERT_TRUE(smsgw::udp_send_to(fd.get(), closed, "fourth"));
  EXPECT_TRUE(found_no_listener(fd.get())) << "any datagram of the socket";
}

TEST(Datagrams, APairGoesInOneCallInItsOrder) {
  UniqueFd listener = smsgw::udp_bind(0);
  UniqueFd fd = smsgw::udp_socket();
  ASSERT_TRUE(listener && fd);
  ASSERT_TRUE(smsgw::udp_send_pair_to(fd.get(), port_of(listener.get()), "6", "header's text"));
  for (const char* expected : {"6", "header's text"}) {
    auto got = smsgw::receive_datagram(listener.get(), 64);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, expected);
  }
}

}  // namespace
