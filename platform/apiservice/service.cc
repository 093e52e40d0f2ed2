// The daemon's loop, the sniffing of connections and the HTTP side.
#include "platform/apiservice/service.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common-quillon/time_scale.h"
#include "platform/apiservice/api_requests.h"

namespace apiservice {
namespace {

using Clock = std::chrono::steady_clock;

// Serves HTTP and line requests in one thread on the same listeners. A new connection waits in
// held_ until its first byte shows its kind: HTTP sockets go over to libmicrohttpd, lines are
// gathered and answered here. run_once waits for both sides with one select, and the library's
// callbacks run inside it, so both use handler_ without a lock. start must succeed before
// run_once, which needs http_.
std::string peer_of(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (addr.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
  return text;
}

// What the HTTP side keeps for one request while its body arrives.
struct HttpRequest {
  Fields fields;
  MHD_PostProcessor* post = nullptr;
  size_t body_bytes = 0;
  bool too_large = false;
};

MHD_Result collect_argument(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<Fields*>(cls)->emplace(key, value ? value : "");
  return MHD_YES;
}

// The library may deliver one value in several pieces, with off as the position of each, so pieces
// are appended. At off 0 the old content is dropped: a form field replaces a query argument of the
// same name.
MHD_Result collect_post(void* cls, MHD_ValueKind, const char* key, const char*, const char*,
                        const char*, const char* data, uint64_t off, size_t size) {
  auto* fields = static_cast<Fields*>(cls);
  std::string& value = (*fields)[key];
  if (off == 0) value.clear();
  value.append(data ? data : "", size);
  return MHD_YES;
}

// The body is copied because reply may be gone before the library sends it. Destroying the
// response gives up only this function's reference; a queued one lives on until it is sent.
MHD_Result respond(MHD_Connection* connection, const Reply& reply) {
  MHD_Response* response = MHD_create_response_from_buffer(
      reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
  MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.http_status), response);
  MHD_destroy_response(response);
  return queued;
}

// The request's name from its path: "/send", "/api/send", ... ; the master's
// "/sendmsg" is a line request and never comes here.
std::string request_name(const char* url) {
  std::string_view path = url ? url : "";
  if (path.substr(0, 5) == "/api/") path.remove_prefix(5);
  else if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(path);
}

// The library calls this several times per request: first with *con_cls null, where the arguments
// are read, then for the pieces of a body, and last with an upload size of 0, where the request is
// answered.
MHD_Result on_http(void* cls, MHD_Connection* connection, const char* url, const char* method,
                   const char*, const char* upload_data, size_t* upload_data_size, void** con_cls) {
  auto* handler = static_cast<RequestHandler*>(cls);
  bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
  if (!post && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
    return respond(connection, Reply{405, "Err: 602 Parse Error\r\n"});
  auto* request = static_cast<HttpRequest*>(*con_cls);
  if (!request) {
    request = new HttpRequest;
    *con_cls = request;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_argument, &request->fields);
    if (post) {
      // Refuses by the declared length before the body is read; a body without this header is
      // counted as it arrives.
      const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                       MHD_HTTP_HEADER_CONTENT_LENGTH);
      if (length && std::strtoull(length, nullptr, 10) > kFormLimit)
        return respond(connection, Reply{413, "Err: 602 Parse Error\r\n"});
      request->post = MHD_create_post_processor(connection, 4096, collect_post, &request->fields);
    }
    return MHD_YES;
  }
  if (*upload_data_size > 0) {
    request->body_bytes += *upload_data_size;
    // Past the limit the rest of the body is still taken in but thrown away, and the 413 follows
    // on the last call.
    if (request->body_bytes > kFormLimit) request->too_large = true;
    if (!request->too_large && request->post)
      MHD_post_process(request->post, upload_data, *upload_data_size);
    *upload_data_size = 0;
    return MHD_YES;
  }
  if (request->too_large) return respond(connection, Reply{413, "Err: 602 Parse Error\r\n"});
  if (post && !request->post)
    return respond(connection, Reply{415, "Err: 602 Parse Error\r\n"});
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  std::string peer = "?";
  if (info && info->client_addr) {
    sockaddr_storage addr{};
    std::memcpy(&addr, info->client_addr, sizeof(sockaddr_in));
    peer = peer_of(addr);
  }
  return respond(connection, handler->handle(request_name(url), request->fields, Channel::http, peer));
}

// Runs when a request ends, whatever ended it, and is the one place that frees the HttpRequest.
// The pointer is still null when on_http refused the method.
void on_completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
  auto* request = static_cast<HttpRequest*>(*con_cls);
  if (!request) return;
  if (request->post) MHD_destroy_post_processor(request->post);
  delete request;
  *con_cls = nullptr;
}

// Set once when a connection is accepted and not moved by arriving data, so a slow line has 30
// scaled seconds in all.
Clock::time_point deadline_from_now() {
  return Clock::now() + smsgw::scaled(smsgw::seconds(30));
}

}  // namespace

Service::Service(std::vector<Listener> listeners) : listeners_(std::move(listeners)) {}

Service::~Service() {
  if (http_) MHD_stop_daemon(http_);
}

// Without a listen socket or thread of its own, the library works only when run_once calls it. The
// timeout is kept at 1 or more because 0 would mean none: 30 seconds scaled down to 0.3 would be
// cut to 0.
bool Service::start() {
  unsigned timeout = static_cast<unsigned>(std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::seconds>(smsgw::scaled(smsgw::seconds(30))).count()));
  http_ = MHD_start_daemon(MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
                           on_http, &handler_, MHD_OPTION_NOTIFY_COMPLETED, on_completed, nullptr,
                           MHD_OPTION_CONNECTION_TIMEOUT, timeout, MHD_OPTION_CONNECTION_LIMIT,
                           kConnectionLimit, MHD_OPTION_END);
  return http_ != nullptr;
}

void Service::accept_from(const Listener& listener) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int fd = ::accept4(listener.fd.get(), reinterpret_cast<sockaddr*>(&addr), &len,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  if (held_.size() >= kConnectionLimit) {
    ::close(fd);
    return;
  }
  held_.push_back(Held{smsgw::UniqueFd(fd), {}, deadline_from_now(), false, peer_of(addr)});
}

void Service::answer_line(Held& held) {
  std::string reply;
  if (held.buffer.rfind("/sendmsg?", 0) == 0) {
    reply = handler_.handle_sendmsg(held.buffer, held.peer);
  } else if (auto line = parse_line_request(held.buffer)) {
    reply = handler_.handle(line->name, parse_query(line->query), Channel::line, held.peer).body;
  } else {
    reply = "Err: 602 Parse Error\r\n";
  }
  (void)::send(held.fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
}

// Returns true to keep the connection, false to drop it. The first byte is peeked, not taken, so
// that the library or the line reader below still finds it. An HTTP request starts with a method
// name, so a leading "/" marks a line.
bool Service::serve_held(Held& held) {
  if (!held.line) {
    char first = 0;
    ssize_t n = ::recv(held.fd.get(), &first, 1, MSG_PEEK);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    if (first != '/') {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      ::getpeername(held.fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
      // The library owns the socket from here on (it closes it on failure).
      MHD_add_connection(http_, held.fd.release(), reinterpret_cast<sockaddr*>(&addr), len);
      return false;
    }
    held.line = true;
  }
  char buf[4096];
  ssize_t n = ::recv(held.fd.get(), buf, sizeof buf, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) return false;
  held.buffer.append(buf, static_cast<size_t>(n));
  if (held.buffer.back() == '\n') {
    answer_line(held);
    return false;
  }
  if (held.buffer.size() > kLineLimit) {
    std::string reply = "Err: 602 Parse Error\r\n";
    (void)::send(held.fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
    return false;
  }
  return true;
}

void Service::run_once() {
  fd_set rs, ws, es;
  FD_ZERO(&rs);
  FD_ZERO(&ws);
  FD_ZERO(&es);
  MHD_socket highest = -1;
  for (const auto& l : listeners_) {
    FD_SET(l.fd.get(), &rs);
    highest = std::max(highest, l.fd.get());
  }
  for (const auto& h : held_) {
    FD_SET(h.fd.get(), &rs);
    highest = std::max(highest, h.fd.get());
  }
  MHD_get_fdset2(http_, &rs, &ws, &es, &highest, FD_SETSIZE);
  // Waits at most one second, so that deadlines and the stop flag are looked at even when nothing
  // arrives. A library timeout of 250 ms gives 0 s and 250000 us in tv.
  long long wait_ms = 1000;
  MHD_UNSIGNED_LONG_LONG mhd_ms = 0;
  if (MHD_get_timeout(http_, &mhd_ms) == MHD_YES) wait_ms = std::min<long long>(wait_ms, mhd_ms);
  timeval tv{static_cast<time_t>(wait_ms / 1000), static_cast<suseconds_t>((wait_ms % 1000) * 1000)};
  int ready = ::select(highest + 1, &rs, &ws, &es, &tv);
  // After a failed select, such as one cut short by a signal, the sets cannot be relied on; empty
  // ones keep the code below from acting on them.
  if (ready < 0) {
    FD_ZERO(&rs);
    FD_ZERO(&ws);
    FD_ZERO(&es);
  }
  for (const auto& l : listeners_)
    if (FD_ISSET(l.fd.get(), &rs)) accept_from(l);
  auto now = Clock::now();
  // Connections accepted just above are not in rs yet and are first read in a later round.
  for (auto it = held_.begin(); it != held_.end();) {
    bool keep = true;
    if (it->fd.valid() && FD_ISSET(it->fd.get(), &rs)) keep = serve_held(*it);
    if (keep && now > it->deadline) keep = false;  // a client too slow to finish
    it = keep ? std::next(it) : held_.erase(it);
  }
  MHD_run_from_select(http_, &rs, &ws, &es);
}

}  // namespace apiservice
