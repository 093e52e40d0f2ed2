// The servers a page asks: the SMS server (framed requests on UDP 20205,
// answered with a text or the path of a record file), the configuration
// manager (one 1024-byte datagram each way on UDP 32000), the inbox and
// outbox stores ("display" on their page sockets) and the modem drivers
// (SIGUSR1 for fresh statistics). Tags reach them only through this
// interface, so tests put fakes in their place.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "common-quillon/unique_fd.h"

namespace pagegen {

enum class Store { inbox, outbox };

class Servers {
 public:
  virtual ~Servers() = default;
  // update_phone_book_file: the reply text, "ERROR" when none came.
  virtual std::string msgcore(std::string_view request) = 0;
  // A get tag's command; the reply text ("" when none came).
  virtual std::string confsh(std::string_view request) = 0;
  // The store's "count path" reply, or nothing when it is busy.
  virtual std::optional<std::string> store_display(Store store, std::string_view request) = 0;
  // Asks a modem driver to rewrite its statistics, then waits `seconds`
  // (scaled) for it.
  virtual void refresh_driver(pid_t pid, int seconds) = 0;
  // A request through the web side's session check (the direct send).
  virtual std::string send_request(std::string_view request, int session_id) = 0;
};

// The servers of the unit, over their sockets.
class SocketServers : public Servers {
 public:
  std::string msgcore(std::string_view request) override;
  std::string confsh(std::string_view request) override;
  std::optional<std::string> store_display(Store store, std::string_view request) override;
  void refresh_driver(pid_t pid, int seconds) override;
  std::string send_request(std::string_view request, int session_id) override;

 private:
  // One socket for the page's requests, one after the other.
  int socket();
  smsgw::UniqueFd socket_;
  // Set once a server left a request of this page unanswered: a page of
  // many tags waits for a dead server once, not once per tag.
  bool msgcore_silent_ = false;
  bool confsh_silent_ = false;
};

// The text of a fixed-size reply: up to its first NUL.
std::string reply_text(std::string_view datagram);

}  // namespace pagegen
