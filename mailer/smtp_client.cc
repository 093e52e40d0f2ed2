// The TCP side of a delivery: name resolution, a bounded connect, writes
// continued until complete, and replies read to their end, of which the
// first 255 bytes count.
#include "mailer/smtp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common-quillon/debug_log.h"
#include "common-quillon/time_scale.h"
#include "common-quillon/unique_fd.h"

namespace mailer {
namespace {

constexpr size_t max_reply = 255;
// A reply is read to its end even when it is longer than max_reply, so
// that its rest is not taken for the next reply; one that has not ended
// after this many bytes fails the step.
constexpr size_t max_reply_read = 16384;

int timeout_ms() {
  auto bound = smsgw::scaled(smsgw::seconds(reply_timeout_seconds));
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()) + 1;
}

// The IPv4 address of host; prints the resolver's complaint when there is
// none.
bool resolve(const std::string& host, in_addr* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    smsgw::diagnostic("gethostbyname: %s\n", rc ? ::gai_strerror(rc) : "no address");
    return false;
  }
  *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

smsgw::UniqueFd connect_to(const in_addr& address, unsigned short port) {
  smsgw::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  // A send time-out bounds connect() as well as every write.
  timeval bound = smsgw::scaled_timeval(smsgw::seconds(reply_timeout_seconds));
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr = address;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) return {};
  return fd;
}

bool send_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// True when text holds a whole reply: its last line ends with "\r\n" (or
// "\n") and is not a continuation line ("250-...").
bool complete_reply(const std::string& text) {
  if (!text.ends_with('\n')) return false;
  size_t end = text.size() - 1;
  if (end > 0 && text[end - 1] == '\r') --end;
  size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return !(end - start >= 4 && text[start + 3] == '-');
}

// One reply, its first 255 bytes; "" when the peer closed the connection
// or did not end the reply within the bound.
std::string read_reply(int fd) {
  std::string reply;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms());
  while (!complete_reply(reply)) {
    if (reply.size() >= max_reply_read) return "";
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return "";
    char buf[1024];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return reply.size() >= 3 ? reply.substr(0, max_reply) : "";
    reply.append(buf, static_cast<size_t>(n));
  }
  return reply.substr(0, max_reply);
}

}  // namespace

int deliver(const std::string& host, unsigned short port, SmtpSession& session) {
  in_addr address{};
  smsgw::UniqueFd fd;
  if (resolve(host, &address)) fd = connect_to(address, port);
  if (!fd) {
    std::fputs("connect failure\n", stderr);
    return 1;
  }
  while (!session.finished()) {
    std::string command = session.command();
    if (!command.empty() && !send_all(fd.get(), command)) {
      if (session.step() == SmtpStep::quit)
        session.on_quit_sent();  // the mail is delivered; the goodbye may go unheard
      else
        session.on_reply("");
      continue;
    }
    if (session.expects_reply())
      session.on_reply(read_reply(fd.get()));
    else
      session.on_quit_sent();
  }
  if (session.step() == SmtpStep::failed) {
    std::fputs(session.failure().c_str(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace mailer
