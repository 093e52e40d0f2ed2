// The web server in a scenario and a small HTTP client.
#include "tests/support/web_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace smsgw::test {

namespace {

// Starts the web server for a scenario and talks plain HTTP to it over loopback. http_get and
// http_post only build the request text; http_request opens a fresh connection, sends the text,
// reads until the server closes and hands the bytes to parse_response. Nothing is kept between
// requests. A request does not wait for the port to open, so start_web_server comes first; it
// probes with the same connect_to that the requests use.
UniqueFd connect_to(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
  return fd;
}

std::optional<HttpResponse> parse_response(const std::string& raw) {
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos || !raw.starts_with("HTTP/")) return std::nullopt;
  HttpResponse r;
  size_t sp = raw.find(' ');
  r.status = std::atoi(raw.c_str() + sp + 1);
  // Starts just past the status line. In an answer without headers that line ends at the blank
  // line itself, so at becomes end + 2 and the loop is skipped.
  size_t at = raw.find("\r\n") + 2;
  while (at < end) {
    // The last header line ends exactly at end, so this search finds a line end on each pass.
    size_t eol = raw.find("\r\n", at);
    std::string line = raw.substr(at, eol - at);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = line.find_first_not_of(' ', colon + 1);
      // A repeated header keeps its last value; a value of spaces alone is stored as empty.
      r.headers[name] = v == std::string::npos ? "" : line.substr(v);
    }
    at = eol + 2;
  }
  r.body = raw.substr(end + 4);
  return r;
}

}  // namespace

std::string HttpResponse::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? "" : it->second;
}

bool wait_for_tcp_port(Scenario& s, int port, Millis timeout) {
  return s.wait_until([&] { return connect_to(port).valid(); }, timeout);
}

Process& start_web_server(Scenario& s, int port, Millis timeout) {
  if (!s.write_file("/var/config/boa.conf", "Port " + std::to_string(port) + "\nUser nobody\n"))
    throw std::runtime_error("cannot write boa.conf");
  Process& boa = s.start("boa", {"--bind", "127.0.0.1"});
  if (!wait_for_tcp_port(s, port, timeout))
    throw std::runtime_error("the web server did not come up: " + boa.stderr_text());
  return boa;
}

std::optional<HttpResponse> http_request(int port, std::string_view raw_request, Millis timeout) {
  UniqueFd fd = connect_to(port);
  if (!fd) return std::nullopt;
  for (size_t sent = 0; sent < raw_request.size();) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the server into an error return instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd.get(), raw_request.data() + sent, raw_request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::nullopt;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  // One deadline covers the whole answer, not each read: with a timeout of 5000 ms and 3000 ms
  // used up, the next poll waits at most 2000 ms.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[8192];
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    // The server closing the connection marks the end of the answer; Content-Length is not
    // consulted.
    if (n == 0) break;
    raw.append(buffer, static_cast<size_t>(n));
  }
  return parse_response(raw);
}

std::optional<HttpResponse> http_get(int port, std::string_view target, Millis timeout) {
  return http_request(port, "GET " + std::string(target) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", timeout);
}

std::optional<HttpResponse> http_post(int port, std::string_view target, std::string_view body,
                                      Millis timeout) {
  std::string request = "POST " + std::string(target) +
                        " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                        std::string(body);
  return http_request(port, request, timeout);
}

}  // namespace smsgw::test
