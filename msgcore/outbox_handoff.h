// The hand-off of outbox records to the outbox store: "add PATH" on
// /var/run/SQL_SMS, sent without ever waiting on the store. A store that is
// down or not reading (its queue full) must not stall msgcore: the record
// stays where it is and its "add" is sent again later, oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace msgcore {

class OutboxHandOff {
 public:
  // At most this many records wait for their "add"; any further one stays
  // in its file for the store's start-up, which takes what is left in
  // /var/tmp.
  static constexpr size_t kMaxKept = 4096;

  // Sends "add PATH" from outbox_fd (msgcore's socket), after the records
  // already waiting so that the store gets them in order; keeps it when the
  // store does not take it now.
  void add(int outbox_fd, const std::string& outbox_path);
  // Sends the waiting "add"s again, oldest first, until the store refuses
  // one. A record whose file is gone (the store's start-up took it) is
  // forgotten. A refused datagram is never queued, so each record reaches
  // the store by one "add" at most.
  void retry(int outbox_fd);
  size_t kept() const { return kept_.size(); }

 private:
  std::deque<std::string> kept_;
};

// msgcore's one hand-off (it has one outbox socket).
OutboxHandOff& outbox_handoff();

}  // namespace msgcore
