// The push state machine.
#include "forwarder/push.h"

#include <netinet/in.h>

#include <cstdio>

#include "forwarder/reply.h"
#include "forwarder/settings.h"

namespace forwarder {
namespace {

// Carries one batch through name lookup, connection, sending and answer. run() loops: perform()
// does the I/O of a step, next_step() picks what follows and enter() stores it, closing the socket
// at the end. The steps share endpoint_, socket_ and outcome_, so each relies on the ones before
// it. A step that fails records a happening and leads straight to kDone.
void set_port(ServerEndpoint& e, int port) {
  auto network_port = htons(static_cast<uint16_t>(port));
  if (e.address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&e.address)->sin6_port = network_port;
  else
    reinterpret_cast<sockaddr_in*>(&e.address)->sin_port = network_port;
}

std::string up_to_zero(std::string text) {
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace

PushStep next_step(PushStep step, bool worked) {
  if (!worked || step == PushStep::kDone) return PushStep::kDone;
  // Relies on PushStep listing the steps in the order they run, with kDone last: kResolve (0)
  // gives kOpen (1), kAwaitAnswer (5) gives kDone (6).
  return static_cast<PushStep>(static_cast<int>(step) + 1);
}

Push::Push(PushTarget target, std::string bytes)
    : target_(std::move(target)), bytes_(std::move(bytes)) {}

PushOutcome Push::run() {
  while (step_ != PushStep::kDone) enter(next_step(step_, perform(step_)));
  // The events are moved out and step_ stays at kDone, so one object serves for one run.
  return std::move(outcome_);
}

void Push::enter(PushStep next) {
  if (next == PushStep::kDone) socket_.reset();
  step_ = next;
}

bool Push::perform(PushStep step) {
  switch (step) {
    case PushStep::kResolve: return resolve();
    case PushStep::kOpen: return open();
    case PushStep::kBind: return bind();
    case PushStep::kConnect: return connect();
    case PushStep::kWrite: return write();
    case PushStep::kAwaitAnswer: return target_.http ? await_http_answer() : await_tcp_answer();
    case PushStep::kDone: return false;
  }
  return false;
}

void Push::happened(Happening h, std::string detail) {
  outcome_.events.push_back({h, std::move(detail)});
}

bool Push::resolve() {
  // Port 0 holds the place until connect() sets the configured one; a malformed port is thus
  // reported as a failed connection, not as an unknown host.
  endpoint_ = resolve_server(target_.hostname, 0);
  if (!endpoint_) happened(Happening::kUnknownHost);
  return endpoint_.has_value();
}

bool Push::open() {
  socket_ = open_stream_socket(*endpoint_);
  if (!socket_) happened(Happening::kNoSocket);
  return socket_.valid();
}

bool Push::bind() {
  if (bind_any(socket_.get(), *endpoint_)) return true;
  happened(Happening::kBindFailed);
  return false;
}

bool Push::connect() {
  // A port that is not a number can be connected to no more than a closed one.
  auto port = port_number(target_.port);
  if (port) set_port(*endpoint_, *port);
  if (port && connect_within(socket_.get(), *endpoint_, kConnectWait)) return true;
  happened(Happening::kConnectFailed);
  return false;
}

bool Push::write() {
  if (!write_all(socket_.get(), bytes_, kWriteWait)) {
    happened(Happening::kWriteFailed);
    return false;
  }
  happened(Happening::kWritten);
  return true;
}

bool Push::await_http_answer() {
  HeaderReader reader;
  bool complete = false;
  while (!complete) {
    auto chunk = read_some(socket_.get(), 512, kResponseByteWait);
    // No chunk or an empty one ends the reading, yet whatever arrived before is still evaluated
    // below. Only a reply without a single byte counts as no response.
    if (!chunk || chunk->empty()) break;
    for (char c : *chunk)
      if ((complete = reader.feed(c))) break;
  }
  if (!reader.anything_received()) {
    happened(Happening::kNoResponse);
    return false;
  }
  outcome_.answered = true;
  HttpVerdict verdict = evaluate_http_header(reader.header());
  if (verdict.non_http) happened(Happening::kNonHttp, *verdict.non_http);
  if (verdict.status_failure) happened(Happening::kBadStatus, *verdict.status_failure);
  if (verdict.status_ok) {
    std::fputs("Connection is okay.\n", stdout);
  }
  outcome_.delivered = verdict.delivered;
  // True says that an answer came, not that it was good: a refusal leaves answered true and
  // delivered false, which the caller can tell from an unreachable server.
  return true;
}

bool Push::await_tcp_answer() {
  // A single read is taken as the whole reply; nothing here collects a reply that arrives in
  // pieces.
  auto reply = read_some(socket_.get(), kMaxTcpReply, kTcpReplyWait);
  if (!reply || reply->empty()) {
    happened(Happening::kNoResponse);
    return false;
  }
  outcome_.answered = true;
  // Text after the first zero byte is cut off before the reply is logged and judged.
  std::string text = up_to_zero(std::move(*reply));
  happened(Happening::kReplyReceived, text);
  outcome_.delivered = tcp_reply_ok(text);
  if (!outcome_.delivered) happened(Happening::kReplyNotOk, text);
  return true;
}

}  // namespace forwarder
