// The forwarder's loop, commands, interval timer and batches.
#include "forwarder/forwarder.h"

#include <sys/socket.h>

#include <variant>

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/forwarder_socket.h"
#include "common-quillon/parsing.h"
#include "common-quillon/syslog_sink.h"
#include "forwarder/push_report.h"
#include "forwarder/signals.h"

namespace forwarder {
namespace {

using smsgw::link::kForwardFilePath;

constexpr const char* kModule = "main_client";

// An inboxd that stops reading must not stall the forwarder for ever: a
// send to it gives up after this long, as inboxd's own sends do. It bounds
// a stalled peer, so it does not shrink with the time scale.
constexpr timeval kInboxSendBound{5, 0};
// After inboxd did not take a request, it is asked again this much later
// (nominal, scaled) in immediate mode; interval mode asks at its next expiry.
constexpr smsgw::seconds kInboxRetry{2};

void debug(std::string_view function, std::string_view text) {
  smsgw::debug_log(kModule, function, text);
}

}  // namespace

Forwarder::Forwarder(Settings settings) : settings_(std::move(settings)) {}

bool Forwarder::bind_socket(std::string* error) {
  if (!smsgw::unix_dgram_socket()) {
    *error = "Cannot open socket \n";
    return false;
  }
  socket_ = smsgw::unix_dgram_bind(smsgw::link::kForwarderSocketPath);
  if (!socket_) {
    *error = "Cannot bind port\n";
    return false;
  }
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &kInboxSendBound, sizeof kInboxSendBound);
  loop_.watch(socket_.get(), [this](int fd) {
    auto d = smsgw::receive_datagram(fd, smsgw::link::kForwarderReadSize);
    if (d && !d->bytes.empty()) on_datagram(d->bytes);
  });
  // Wakes the loop for SIGTERM; the flag itself ends it.
  if (stop_fd() >= 0) loop_.watch(stop_fd(), [](int) {});
  return true;
}

void Forwarder::start() {
  smsgw::scaled_sleep(smsgw::seconds(5));
  request_data();
  if (settings_.post_interval != 0) start_interval_timer();
}

int Forwarder::run() {
  while (!stop_requested()) loop_.run_once();
  (void)smsgw::remove_file(kForwardFilePath);
  return 1;
}

// --- Commands -------------------------------------------------------------

void Forwarder::on_datagram(std::string_view datagram) {
  auto message = smsgw::link::parse_forwarder_message(datagram);
  if (!message) {
    debug("start_waiting_on_socket", "ignored: " + message.error());
    return;
  }
  if (auto* timer = std::get_if<smsgw::link::SetSmsTimer>(&*message)) {
    on_timer_setting(timer->value);
  } else if (auto* post = std::get_if<smsgw::link::PostSmsModem>(&*message)) {
    if (post->kind == 1) sms_per_modem(post->text);
    // Only the forward file is ever read and removed: a path from a
    // datagram names nothing else.
    else if (post->kind == 2 && post->text == kForwardFilePath)
      send_messages_to_httpserver(post->text);
    else if (post->kind == 2)
      debug("start_waiting_on_socket", "ignored: a forward file other than " +
                                           std::string(kForwardFilePath));
  } else {
    const auto& set = std::get<smsgw::link::SetSms>(*message);
    on_setting(set.server, set.key, set.value);
  }
}

void Forwarder::on_timer_setting(const std::optional<std::string>& value) {
  stop_interval_timer();
  if (!value) return;
  settings_.post_interval = post_interval_of(*value);
  request_data();
  if (settings_.post_interval != 0) start_interval_timer();
}

void Forwarder::on_setting(std::string_view server, std::string_view key,
                           std::string_view value) {
  bool was_enabled = settings_.enabled;
  switch (apply_set_sms(settings_, server, key, value)) {
    case SettingEffect::kNone:
      return;
    case SettingEffect::kStatusEnable:
      // Enabled while running: the timer keeps the post interval going.
      stop_interval_timer();
      if (settings_.post_interval != 0) start_interval_timer();
      return;
    case SettingEffect::kStatusOther:
      stop_interval_timer();
      if (was_enabled) request_stop();
      return;
  }
}

// --- Data requests, timer and retry pause -----------------------------------

void Forwarder::request_data() {
  if (busy_ || retry_timer_) return;
  // Confirmations name records of inboxd's current forward file, which a
  // data request replaces: the ones still unsent go first, and no request
  // goes while one of them is refused (its records would be offered again).
  if (send_confirmations() &&
      smsgw::unix_send_to(socket_.get(), smsgw::link::kForwarderRequestSocketPath,
                          smsgw::link::build_data_request(settings_.post_interval)))
    return;
  debug("request_data", "inboxd takes no request; asking again later");
  if (settings_.post_interval != 0) return;  // the next expiry asks again
  retry_timer_ = loop_.add_timer(kInboxRetry, [this] {
    retry_timer_.reset();
    if (settings_.post_interval == 0) request_data();
  });
}

void Forwarder::start_interval_timer() {
  stop_interval_timer();
  interval_timer_ = loop_.add_timer(smsgw::seconds(settings_.post_interval),
                                    [this] { on_interval_expiry(); });
}

void Forwarder::stop_interval_timer() {
  if (interval_timer_) loop_.cancel_timer(*interval_timer_);
  interval_timer_.reset();
}

void Forwarder::on_interval_expiry() {
  interval_timer_.reset();
  request_data();
  long long size = get_file_size(kInboxDatabase);
  long period = timer_period(settings_.post_interval, size < 0 ? 0 : size);
  interval_timer_ =
      loop_.add_timer(smsgw::seconds(period), [this] { on_interval_expiry(); });
}

void Forwarder::finish_pass(bool all_confirmed) {
  if (all_confirmed) {
    retry_pause_.reset();
    if (settings_.post_interval == 0) request_data();
    return;
  }
  if (retry_timer_) return;
  smsgw::seconds pause = retry_pause_.after_failure();
  debug("send_messages_to_httpserver",
        "records left unconfirmed; asking again in " + std::to_string(pause.count()) + " s");
  retry_timer_ = loop_.add_timer(pause, [this] {
    retry_timer_.reset();
    if (settings_.post_interval == 0) request_data();
  });
}

// --- Forward files and records ------------------------------------------

BatchOptions Forwarder::batch_options(bool single) const {
  const ServerSettings& s = settings_.server;
  return {settings_.protocol == kProtocolHttp, s.authentication != 0, s.username, s.password,
          single};
}

void Forwarder::send_messages_to_httpserver(const std::string& appliance_path) {
  busy_ = true;
  auto bytes = smsgw::read_file(appliance_path);
  bool all_confirmed = bytes && push_file(bytes.value());
  (void)smsgw::remove_file(appliance_path);
  busy_ = false;
  finish_pass(all_confirmed);
}

bool Forwarder::push_file(std::string_view bytes) {
  std::vector<std::string_view> texts = smsgw::link::split_forward_file(bytes);
  bool all_confirmed = true;
  Batch batch(batch_options(false));
  std::vector<long> positions;
  // Sends the batch; false when the rest of the file is to wait for the retry.
  auto flush = [&] {
    if (batch.empty()) return true;
    BatchResult result = send_batch(batch, positions);
    if (result != BatchResult::kDelivered) all_confirmed = false;
    batch = Batch(batch_options(false));
    positions.clear();
    return result != BatchResult::kUnreachable && !stop_requested();
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    auto record = smsgw::link::parse_forward_record(texts[i]);
    if (!record) {
      debug("send_messages_to_httpserver", "record " + std::to_string(i) + ": " + record.error());
      all_confirmed = false;
      continue;
    }
    batch.add(fill_header_message_details(*record));
    positions.push_back(static_cast<long>(i));
    if (batch.size() == 2 && !flush()) break;
  }
  flush();
  send_confirmations();
  return all_confirmed;
}

void Forwarder::sms_per_modem(std::string_view record_text) {
  if (settings_.post_interval != 0) {
    auto appended =
        smsgw::append_file(kForwardFilePath, smsgw::link::build_forward_file_record(record_text));
    if (!appended) debug("sms_per_modem", "cannot append to the forward file: " + appended.error());
    return;
  }
  auto record = smsgw::link::parse_forward_record(record_text);
  if (!record) {
    debug("sms_per_modem", "ignored: " + record.error());
    return;
  }
  if (settings_.protocol != kProtocolHttp && settings_.protocol != kProtocolTcp) return;
  Batch batch(batch_options(true));
  batch.add(fill_header_message_details(*record));
  (void)push(batch, true);
}

Forwarder::BatchResult Forwarder::send_batch(const Batch& batch,
                                             const std::vector<long>& positions) {
  // With an unknown protocol the records are read and dropped: nothing is
  // sent, and they stay waiting for a protocol that works.
  if (settings_.protocol != kProtocolHttp && settings_.protocol != kProtocolTcp)
    return BatchResult::kUnreachable;
  PushOutcome outcome = push(batch, false);
  if (outcome.delivered) {
    confirm(positions);
    return BatchResult::kDelivered;
  }
  send_confirmations();
  return outcome.answered ? BatchResult::kRefused : BatchResult::kUnreachable;
}

void Forwarder::confirm(const std::vector<long>& positions) {
  confirmed_.insert(confirmed_.end(), positions.begin(), positions.end());
  if (confirmed_.size() >= confirm_at_) send_confirmations();
}

bool Forwarder::send_confirmations() {
  // One notice per run of consecutive records. A run inboxd does not take
  // (a send that timed out queues nothing) stays, with the ones after it,
  // for the next call.
  size_t i = 0;
  bool sent = true;
  while (i < confirmed_.size()) {
    size_t j = i + 1;
    while (j < confirmed_.size() && confirmed_[j] == confirmed_[j - 1] + 1) ++j;
    sent = smsgw::unix_send_to(
        socket_.get(), smsgw::link::kForwarderRequestSocketPath,
        smsgw::link::build_pushed_records({confirmed_[i], static_cast<long>(j - i)}));
    if (!sent) break;
    i = j;
  }
  confirmed_.erase(confirmed_.begin(), confirmed_.begin() + static_cast<long>(i));
  // A batch the server took is told at once, so that a forwarder killed in
  // a file pushes at most the batch in flight again. While inboxd takes
  // nothing, a bounded wait is spent once per run, not once per batch.
  confirm_at_ = sent ? 1 : confirmed_.size() + kConfirmationRun;
  return sent;
}

PushOutcome Forwarder::push(const Batch& batch, bool single) {
  const ServerSettings& s = settings_.server;
  bool http = settings_.protocol == kProtocolHttp;
  if (s.hostname.empty()) {
    PushOutcome outcome;
    outcome.events.push_back({Happening::kHostnameMissing, {}});
    log_push(batch, single, {}, outcome);
    return outcome;
  }
  std::string request =
      http ? build_http_request({s.hostname, port_number(s.port).value_or(0), s.default_page},
                                batch.http_body())
           : build_tcp_message(s.authentication != 0, batch.tcp_data());
  PushOutcome outcome = Push({http, s.hostname, s.port}, request).run();
  log_push(batch, single, request, outcome);
  return outcome;
}

void Forwarder::log_push(const Batch& batch, bool single, const std::string& request,
                         const PushOutcome& outcome) {
  // A push cut short by SIGTERM did not fail: its records stay waiting.
  if (stop_requested()) return;
  const std::string& password = settings_.server.password;
  // Only the failures before a request was written show the body.
  bool body_shown = false;
  for (const PushEvent& event : outcome.events)
    body_shown |= event.happening < Happening::kWriteFailed;
  ReportContext context{settings_.protocol == kProtocolHttp,
                        single,
                        body_shown ? mask_password(batch.logged_body(), password) : std::string(),
                        mask_password(request, password),
                        std::to_string(port_number(settings_.server.port).value_or(0)),
                        {}};
  for (const PushEvent& event : outcome.events) {
    context.detail = event.detail;
    ReportLines lines = report_lines(event.happening, context);
    if (lines.live) smsgw::log_write(LOG_INFO, *lines.live);
    if (lines.failure) log_pair(batch, *lines.failure);
  }
}

void Forwarder::log_pair(const Batch& batch, const std::string& failure_line) {
  smsgw::log_write(LOG_INFO, failure_record_line(settings_.post_interval,
                                                 batch.failure_context(), batch.last()));
  smsgw::log_write(LOG_INFO, failure_line);
}

}  // namespace forwarder
