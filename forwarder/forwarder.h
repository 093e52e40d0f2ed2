// The forwarder process: its socket /var/run/UNIXSOCKETHTTP, its settings,
// the interval timer and the retry pause, and the handling of forward files
// and single records. main.cc makes one Forwarder and runs it.
//
//   | socket / file                 | peer            | what                       |
//   |-------------------------------|-----------------|----------------------------|
//   | /var/run/UNIXSOCKETHTTP (in)  | msgcore         | "set-sms-timer  V^|^"      |
//   |                               | confsh          | "set-sms 1 KEY VALUE^|^"   |
//   |                               | inboxd          | "post-sms-modem 2 PATH]|[" |
//   | /var/run/TEMP_UNIXSOCKETHTTP  | inboxd          | "req_sms_data K",          |
//   |   (out)                       |                 | "sms_pushed FIRST COUNT"   |
//   | /var/run/inbox_sms_post_1     | inboxd writes   | read, pushed, removed      |
//   | /var/Inbox/Inbox.db           | inboxd          | only its size is measured  |
//
// Records reach inboxd's "delivered" state only through "sms_pushed", sent
// once the customer's server said OK. A pass over a forward file that leaves
// records unconfirmed is followed by the retry pause before the next data
// request, so that a dead server is not asked again at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/event_loop.h"
#include "common-quillon/link/forward_file.h"
#include "common-quillon/unique_fd.h"
#include "forwarder/push.h"
#include "forwarder/push_format.h"
#include "forwarder/retry_pause.h"
#include "forwarder/settings.h"

namespace forwarder {

inline constexpr const char* kInboxDatabase = "/var/Inbox/Inbox.db";
// Each batch the server took is confirmed at once; while inboxd takes no
// confirmation, the next attempt waits until this many more records went.
inline constexpr size_t kConfirmationRun = 32;

class Forwarder {
 public:
  explicit Forwarder(Settings settings);

  // Binds /var/run/UNIXSOCKETHTTP; false with the start-up message on failure.
  [[nodiscard]] bool bind_socket(std::string* error);
  // The start: the pause before the first data request, the request, the timer.
  void start();
  // Serves until SIGTERM (or a status that ends it); then removes the
  // forward file. Returns the exit status, 1.
  int run();

  // One datagram from the socket (public for tests).
  void on_datagram(std::string_view datagram);

 private:
  // The outcome of one batch.
  enum class BatchResult { kDelivered, kRefused, kUnreachable };

  void on_timer_setting(const std::optional<std::string>& value);
  void on_setting(std::string_view server, std::string_view key, std::string_view value);
  void send_messages_to_httpserver(const std::string& appliance_path);
  // Pushes the records of a forward file two at a time; true when every
  // record was confirmed.
  bool push_file(std::string_view bytes);
  void sms_per_modem(std::string_view record_text);
  BatchResult send_batch(const Batch& batch, const std::vector<long>& positions);
  PushOutcome push(const Batch& batch, bool single);
  void log_push(const Batch& batch, bool single, const std::string& request,
                const PushOutcome& outcome);
  void log_pair(const Batch& batch, const std::string& failure_line);
  // Confirmed records are told to inboxd after each batch the server took;
  // after a confirmation inboxd did not take, at the latest after
  // kConfirmationRun more records, before a failure and at the end of a
  // file. send_confirmations() is false when inboxd did not take them all
  // (the rest stays for the next call, at the latest before the next data
  // request).
  void confirm(const std::vector<long>& positions);
  bool send_confirmations();
  BatchOptions batch_options(bool single) const;

  void request_data();
  void start_interval_timer();
  void stop_interval_timer();
  void on_interval_expiry();
  void finish_pass(bool all_confirmed);

  Settings settings_;
  smsgw::EventLoop loop_;
  smsgw::UniqueFd socket_;
  bool busy_ = false;
  std::optional<smsgw::EventLoop::TimerId> interval_timer_;
  std::optional<smsgw::EventLoop::TimerId> retry_timer_;
  RetryPause retry_pause_;
  std::vector<long> confirmed_;
  size_t confirm_at_ = 1;  // confirmed_'s length that sends them
};

}  // namespace forwarder
