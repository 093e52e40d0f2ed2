// The inboxd process: its sockets, its state (forwarding on or off, the
// forwarder ready or not, the layout of the receive API, a store header
// waiting for its message) and the handling of every request. main.cc
// makes one InboxServer and runs it.
//
//   | socket                      | peer                 | handler           |
//   |-----------------------------|----------------------|-------------------|
//   | /var/run/INBOXSQL_SMS       | msgcore              | on_store()        |
//   | /var/run/INBOXSQL_HTML_CM   | pagegen, confsh      | on_page_request() |
//   | /var/run/SQL_RECVAPI        | the API service      | on_recv_request() |
//   | /var/run/TEMP_UNIXSOCKETHTTP| forwarder (while on) | on_data_request() |
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/forwarder_socket.h"

#include "common-quillon/event_loop.h"
#include "inboxd/forward_link.h"
#include "inboxd/inbox_store.h"
#include "inboxd/recv_api.h"
#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/received_spool.h"
#include "common-quillon/time_scale.h"
#include "common-quillon/unique_fd.h"

namespace inboxd {

inline constexpr const char* kStoreSocket = smsgw::link::kInboxSocketPath;
inline constexpr const char* kPageSocket = "/var/run/INBOXSQL_HTML_CM";
inline constexpr const char* kPageReplySocket = "/var/run/INBOXSQL_HTML_CM_TEMP";
inline constexpr const char* kRecvSocket = "/var/run/SQL_RECVAPI";
inline constexpr const char* kRecvReplySocket = "/var/run/SQL_RECVAPI_TEMP";
inline constexpr const char* kCountsFile = "/var/run/inbox_count";
inline constexpr const char* kForwardConfig = "/var/config/http_server_conf";

// How often the spool is looked through for messages no datagram brought.
inline constexpr smsgw::seconds kSpoolSweepInterval{30};

// Creates the counts file with eight zeros when it is missing.
void ensure_counts_file();

class InboxServer {
 public:
  // The store must be open and outlive the server.
  explicit InboxServer(InboxStore& store);

  // Binds the three request sockets; false with *error on failure.
  [[nodiscard]] bool bind_sockets(std::string* error);
  // Forwarding as /var/config/http_server_conf says at start-up; when on,
  // the positions of the forward file handed out before a restart.
  void apply_forward_config();
  // Serves until select() fails.
  void run();

  // The spool of received messages (common-quillon/link/received_spool.h):
  // stores the messages msgcore took over whose datagram never came here
  // (inboxd was down, died with it unread, or msgcore died before sending
  // it), and settles the entries a killed inboxd left in the middle of
  // their store. Once now (after the sockets are bound), then every
  // kSpoolSweepInterval.
  void watch_spool();
  void store_spooled_messages();

  // The handlers, one datagram each (public for tests).
  void on_store(std::string_view datagram);
  void on_page_request(std::string_view datagram);
  void on_recv_request(std::string_view datagram);
  void on_data_request(std::string_view datagram);

  // Rewrites /var/run/inbox_count from the store's counts.
  void write_counts();

  bool forwarding() const { return forwarding_; }
  bool forwarder_ready() const { return forwarder_ready_; }

 private:
  void store_message(std::string_view datagram);
  bool store_parsed(const ReceivedMessage& message, bool trim);
  void store_spooled(const smsgw::link::SpoolEntry& entry, const ReceivedMessage& message);
  void switch_forwarding(bool on);
  void reply_listing(const DisplayRequest& request);
  void reply_recv(const RecvRequest& request);
  bool send_reply(int32_t status, std::string_view text);
  std::string sim_number(int modem_number);
  void watch_forwarder();
  bool hand_over(const ReceivedMessage& message);
  void on_pushed_records(const smsgw::link::PushedRecords& pushed);
  // handed_over_ kept in /var/run/inbox_forward_rows over a restart.
  void load_handed_over();
  void save_handed_over();

  // A record of the forward file that is no row of the store.
  static constexpr int64_t kNoRow = -1;

  InboxStore& store_;
  ForwardLink link_;
  smsgw::EventLoop loop_;
  smsgw::UniqueFd store_socket_, page_socket_, recv_socket_;
  bool forwarding_ = false;
  bool forwarder_ready_ = false;
  // The rows of the current forward file, by record position.
  std::vector<int64_t> handed_over_;
  Layout layout_ = Layout::kLines;
  std::optional<int32_t> pending_length_;
  // Messages stored from the spool without their datagram.
  smsgw::link::SpoolTakenSet spool_taken_;
};

}  // namespace inboxd
