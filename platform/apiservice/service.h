// The API service's daemon: its listening ports, the sniffing of each new
// connection, the HTTP server library for HTTP clients and the line
// requests of the TCP port and of masters.
//
// Each accepted connection is held until its first byte arrives. A "/"
// starts a line request ("/sendmsg?..." from a master's load balancer, or
// "/send?...", "/status?...", "/count?...", "/recv?..."), which is read up
// to its line end, answered in one write and closed; anything else is an
// HTTP request, and the connection is handed to the HTTP library. Both
// ports take both kinds, so a master reaches a slave's send interface on
// either port.
//
// Bounds: 30 (scaled) seconds for the first byte and for a whole line
// request, 8 KB for a line, 16 KB for an HTTP form body, 64 connections.
//
// One thread: the listening sockets, the held connections and the HTTP
// library's own descriptors share one select() loop (the library runs in
// its external-select mode).
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "common-quillon/unique_fd.h"
#include "platform/apiservice/request_handler.h"

struct MHD_Daemon;

namespace apiservice {

inline constexpr size_t kLineLimit = 8192;
inline constexpr size_t kFormLimit = 16384;
inline constexpr unsigned kConnectionLimit = 64;

struct Listener {
  smsgw::UniqueFd fd;
  uint16_t port = 0;
};

class Service {
 public:
  explicit Service(std::vector<Listener> listeners);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // False when the HTTP library cannot be started.
  bool start();
  // One pass of the loop: waits at most a second.
  void run_once();

  RequestHandler& handler() { return handler_; }

 private:
  struct Held {
    smsgw::UniqueFd fd;
    std::string buffer;
    std::chrono::steady_clock::time_point deadline;
    bool line = false;  // the first byte was "/"
    std::string peer;
  };
  void accept_from(const Listener& listener);
  // False when the connection is done with (answered, handed on or closed).
  bool serve_held(Held& held);
  void answer_line(Held& held);

  std::vector<Listener> listeners_;
  std::list<Held> held_;
  MHD_Daemon* http_ = nullptr;
  RequestHandler handler_;
};

}  // namespace apiservice
