// The outboxd process: its two sockets and the handling of every request.
//
//   | socket               | peer             | requests                    |
//   |----------------------|------------------|-----------------------------|
//   | /var/run/SQL_SMS     | msgcore          | "add <record file>"         |
//   | /var/run/SQL_HTML_CM | pagegen, confsh  | "display <user> <offset>",  |
//   |                      |                  | "clear <user>"              |
//
// Listing replies go to /var/run/SQL_HTML_CM_TEMP; the count file
// /var/run/outbox_count holds the rows of the whole table in decimal.
#pragma once

#include <string>
#include <string_view>

#include "common-quillon/event_loop.h"
#include "outboxd/outbox_store.h"
#include "common-quillon/unique_fd.h"

namespace outboxd {

inline constexpr const char* kStoreSocket = "/var/run/SQL_SMS";
inline constexpr const char* kPageSocket = "/var/run/SQL_HTML_CM";
inline constexpr const char* kPageReplySocket = "/var/run/SQL_HTML_CM_TEMP";
inline constexpr const char* kCountFile = "/var/run/outbox_count";

class OutboxServer {
 public:
  // The store must be open and outlive the server.
  explicit OutboxServer(OutboxStore& store);

  [[nodiscard]] bool bind_sockets(std::string* error);
  void run();

  // Stores the record files msgcore left in /var/tmp for a store that was
  // down (its "add" could not be sent, or died with the store before it
  // was served): every file there with a record file's name and the bytes
  // of one whole record, last changed before now. Called once the sockets
  // are bound: a record written before that may have found no store; one
  // written after it is announced by its "add" (should both come, the
  // second finds the file gone). The number of files taken.
  int take_leftover_records();

  void on_store_request(std::string_view datagram);
  void on_page_request(std::string_view datagram);
  void write_count();

 private:
  void add(const AddRequest& request);
  void reply_listing(const DisplayRequest& request);

  OutboxStore& store_;
  smsgw::EventLoop loop_;
  smsgw::UniqueFd store_socket_, page_socket_;
};

}  // namespace outboxd
