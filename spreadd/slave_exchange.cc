// The TCP exchange with a slave unit.
#include "spreadd/slave_exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "common-quillon/link/slave_request.h"
#include "common-quillon/time_scale.h"
#include "common-quillon/unique_fd.h"
#include "spreadd/lb_log.h"

namespace spreadd {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline (0 when it has passed).
int remaining_ms(Clock::time_point deadline) {
  // The cast drops fractions of a millisecond, so the last part of a millisecond counts as no time
  // left.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A negative timeout would make poll() wait without end, so a passed deadline becomes 0, which
  // makes poll() check once and return.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll() for the events until the deadline, resumed after a signal.
// 1 ready, 0 timed out, -1 failed.
int wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The timeout is worked out again on each turn, so a run of signals cannot stretch the wait
    // past the deadline.
    int n = ::poll(&p, 1, remaining_ms(deadline));
    // poll() also counts a descriptor that has an error or hang-up, so 1 means only that the next
    // call will not block; the caller learns the real result from that call.
    if (n >= 0) return n > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

Clock::time_point deadline_after(int seconds) {
  return Clock::now() + smsgw::scaled(smsgw::seconds(seconds));
}

// Opens a non-blocking connection and hands its descriptor to the caller; an empty UniqueFd stands
// for every failure, and a half-open socket is closed on the way out.
smsgw::UniqueFd connect_to(const SlaveEntry& slave) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(slave.port));
  // The cast above keeps only 16 bits, so port 65617 would turn into 81; the range is checked on
  // the original value before the address is used.
  if (slave.port <= 0 || slave.port > 65535 ||
      ::inet_pton(AF_INET, slave.address.c_str(), &addr.sin_addr) != 1)
    return {};
  smsgw::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  // EINPROGRESS is the normal answer of a non-blocking connect that is still under way; other
  // errors are final.
  if (errno != EINPROGRESS) return {};
  if (wait_for(fd.get(), POLLOUT, deadline_after(kReplyWaitSeconds)) != 1) return {};
  // The socket also turns writable when the connection attempt fails, so SO_ERROR has to be read
  // to tell the two apart.
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return {};
  return fd;
}

// One deadline covers the whole request, however many pieces it takes. MSG_NOSIGNAL turns a closed
// connection into an error return instead of a SIGPIPE that would end the process.
bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  auto deadline = deadline_after(kReplyWaitSeconds);
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (wait_for(fd, POLLOUT, deadline) != 1) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads the reply: 1 with bytes, 0 when nothing came in time, -1 on a
// failed receive (or the slave closed without a word).
int receive_reply(int fd, std::string& reply) {
  auto deadline = deadline_after(kReplyWaitSeconds);
  char buf[smsgw::link::kSlaveReplyLimit];
  while (reply.size() < sizeof buf) {
    int ready = wait_for(fd, POLLIN, deadline);
    if (ready < 0) return -1;
    if (ready == 0) return reply.empty() ? 0 : 1;
    // Each read starts again at the front of buf, which is only a stopover before the append. The
    // room shrinks as the reply grows: with 300 bytes of a 351-byte limit held, at most 51 more
    // are taken.
    ssize_t n = ::recv(fd, buf, sizeof buf - reply.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return -1;
    if (n == 0) return reply.empty() ? -1 : 1;
    reply.append(buf, static_cast<size_t>(n));
    if (reply.find('\n') != std::string::npos) break;
  }
  return 1;
}

}  // namespace

Exchange send_tcp_msg(const SlaveEntry& slave, const std::string& request) {
  lblog(request_heading(slave.address), smsgw::link::redact_send_request(request));
  smsgw::UniqueFd fd = connect_to(slave);
  if (!fd) {
    lblog(error_heading(slave.address), "Failed to Connect");
    return {-1, {}};
  }
  if (!send_all(fd.get(), request)) {
    lblog(error_heading(slave.address), "Failed to Send");
    return {-1, {}};
  }
  Exchange ex;
  int got = receive_reply(fd.get(), ex.reply);
  // No reply is kept apart from -1 because the whole request has already gone out, so the slave
  // may have taken the job.
  if (got == 0) {
    lblog(error_heading(slave.address), "Failed to Receive");
    ex.result = 0;
    return ex;
  }
  if (got < 0) {
    lblog(error_heading(slave.address), "Failed to Receive");
    return {-1, {}};
  }
  lblog(reply_heading(slave.address), ex.reply);
  switch (smsgw::link::classify_slave_reply(ex.reply)) {
    case smsgw::link::ReplyKind::refused: ex.result = -3; break;
    case smsgw::link::ReplyKind::error: ex.result = -2; break;
    // The size is above 0 here, since receive_reply returns 1 only with bytes in the reply; a good
    // result therefore cannot be mistaken for the 0 of a silent slave.
    case smsgw::link::ReplyKind::good: ex.result = static_cast<int>(ex.reply.size()); break;
  }
  return ex;
}

}  // namespace spreadd
