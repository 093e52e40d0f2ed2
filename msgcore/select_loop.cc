// start_waiting_on_select and its dispatch.
#include "msgcore/select_loop.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <iostream>

#include "msgcore/address_book_file.h"
#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/event_loop.h"
#include "msgcore/driver_supervision.h"
#include "msgcore/files.h"
#include "msgcore/frontend_protocol.h"
#include "msgcore/frontend_requests.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/link/msgcore_socket.h"
#include "msgcore/outbox_handoff.h"
#include "msgcore/peers.h"
#include "msgcore/received_sms.h"
#include "common-quillon/process_runner.h"

namespace msgcore {

// Runs msgcore's main loop: it waits on three sockets and passes each datagram to the matching
// service, which works on the shared ServerState and calls its optional hooks. The flags here are
// checked after each wait, before the ready sockets are served, and a save puts that serving off
// to the next pass. Received messages go to the inbox store first and then, repacked as a record,
// to the trigger hook. Modem commands queued while serving are picked up by a timer that is set
// again before each wait.
volatile sig_atomic_t g_save_flag = 0;
volatile sig_atomic_t g_modemd_mon_flag = 0;
volatile sig_atomic_t g_time_sync_flag = 0;

namespace {

// Saves through the same dispatcher as a front-end request and drops the reply. The flag file is
// removed only after the dispatcher has returned.
void run_save(ServerState& s) {
  (void)smsgw::append_file(kSaveTraceFile, "save_flag==1\n");
  (void)dispatch_frontend_request(s, "save-address-book ^|^");
  (void)smsgw::append_file(kSaveTraceFile, "after strcpy,parse\n");
  remove_file(kSaveFlagFile);
}

void announce_broadcast(ServerState& s, int modem, const std::string& path) {
  std::string text = std::string(smsgw::link::kBroadcastMark) + " " + std::to_string(modem) + " " + path;
  (void)smsgw::link::send_to_ld(s.ld_fifo.get(), text);
  // The announcement is counted whether or not the FIFO took it.
  if (s.hooks.count_ld_announcement) s.hooks.count_ld_announcement(s);
}

void run_trigger(ServerState& s, std::string_view record, int kind) {
  if (!s.hooks.process_trigger) return;
  int modem = 0;
  std::string path;
  // The hook fills in modem and path, and its true result means there is a broadcast to announce.
  if (s.hooks.process_trigger(s, record, kind, modem, path)) announce_broadcast(s, modem, path);
}

void serve_modem_socket(ServerState& s) {
  auto datagram = smsgw::receive_datagram(s.readfd.get(), smsgw::link::kMsgcoreSocketReadSize);
  // A failed or empty read is treated as a prompt for work: the hand-off flag is cleared and a
  // pending job may be created. The 0 passed here sets this call apart from the load balancer's,
  // which passes 1.
  if (!datagram || datagram->bytes.empty()) {
    s.handoff_flag = 0;
    if (s.hooks.create_job_from_pending_jobs) s.hooks.create_job_from_pending_jobs(s, 0);
    return;
  }
  std::string_view message = datagram->bytes;
  if (message.substr(0, 4) == "P_JB") {
    if (s.hooks.job_request) s.hooks.job_request(s, message);
    return;
  }
  // A message beginning "SMSGapi" is not a received SMS; it falls through to the trigger hook with
  // its first four bytes cut off and kind 0.
  if (message.substr(0, 4) == "SMSG" && message.substr(4, 3) != "api") {
    if (take_received_sms(s, message)) serve_received_sms(s, message);
    return;
  }
  run_trigger(s, message.size() > 4 ? message.substr(4) : std::string_view(), 0);
}

// One front-end request: header, text, reply. False when no header was
// waiting.
bool serve_one_request(ServerState& s) {
  auto header = smsgw::receive_datagram(s.gui_handler_fd.get(), smsgw::link::kLengthHeaderSize);
  // False ends the caller's burst. The failures further down return true, so one bad request does
  // not hold up those queued behind it.
  if (!header) return false;
  auto length = smsgw::link::parse_length_header(header->bytes);
  if (!length) return true;  // an empty or unreadable header is dropped
  // The text mostly came with its header: it is waited for only when not.
  auto text = smsgw::receive_datagram(s.gui_handler_fd.get(), *length);
  if (!text) {
    // This wait blocks the whole loop, so it is bounded by kRequestTextWait, and the text is read
    // once more after it.
    if (!smsgw::wait_readable(s.gui_handler_fd.get(), kRequestTextWait)) {
      std::cerr << "debug: msgcore: start_waiting_on_select: request text did not follow its header\n";
      return true;
    }
    text = smsgw::receive_datagram(s.gui_handler_fd.get(), *length);
    if (!text) return true;
  }
  // The reply goes to the sender of the text datagram, not of the header.
  std::string reply = smsgw::link::build_reply(dispatch_frontend_request(s, text->bytes));
  (void)smsgw::reply_to(s.gui_handler_fd.get(), *text, reply);
  return true;
}

void serve_frontends(ServerState& s) {
  int waiting = 0;
  ::ioctl(s.gui_handler_fd.get(), FIONREAD, &waiting);
  smsgw::diagnostic("FIONREAD - n - %d\n", waiting);  // one write, not three
  // The burst limit gives the other sockets and the timers their turn; requests beyond it stay in
  // the socket for the next pass.
  for (int served = 0; served < kRequestBurst; ++served)
    if (!serve_one_request(s)) break;
}

void serve_load_balancer(ServerState& s) {
  auto datagram =
      smsgw::receive_datagram(s.lb_handler_fd.get(), smsgw::link::kMsgcoreLoadBalancerReadSize);
  if (!datagram || datagram->bytes.empty()) {
    std::cerr << "debug: msgcore: start_waiting_on_select: recvfrom lb: n:0, errno:" << errno << "\n";
    return;
  }
  auto message = smsgw::link::parse_lb_message(datagram->bytes);
  if (!message) return;  // "LB_UP", or no "LB_OK"
  if (!message->report_error.empty())
    std::cerr << "debug: msgcore: load balancer: " << message->report_error << "\n";
  // A report that could not be read is passed on as well, because the parked outbox record still
  // has to be settled. This comes before the request for a job below, so the outcome of the last
  // job is dealt with before a new one is made.
  if ((message->report || !message->report_error.empty()) && s.hooks.api_result)
    s.hooks.api_result(s, *message);
  if (message->asks_for_job && s.hooks.create_job_from_pending_jobs)
    s.hooks.create_job_from_pending_jobs(s, 1);
}

}  // namespace

std::string build_trigger_record(std::string_view datagram, std::string& date, std::string& time) {
  smsgw::link::ReceivedSms sms = smsgw::link::read_received_sms_fields(datagram);
  date = std::move(sms.date);
  time = std::move(sms.time);
  // Two leading bytes and 50 for the sender make 52, all zero at first. A 12-character sender
  // fills bytes 2 to 13 and leaves zeros up to 51, and a longer one is cut at 50, so the text
  // starts at the same offset each time.
  std::string record(52, '\0');
  record[0] = static_cast<char>(sms.modem);
  record[1] = sms.encoding;
  std::string_view sender = std::string_view(sms.sender).substr(0, 50);
  std::copy(sender.begin(), sender.end(), record.begin() + 2);
  record.append(sms.text);
  return record;
}

void serve_received_sms(ServerState& s, std::string_view datagram) {
  (void)send_sms_to_inbox(s, datagram);
  std::string date, time;
  std::string record = build_trigger_record(datagram, date, time);
  // Once the clock has been set from a message, later messages no longer replace the remembered
  // date and time.
  if (!s.clock_set_from_sms) {
    s.sms_date = date;
    s.sms_time = time;
  }
  run_trigger(s, record, 1);
}

namespace {

// Acts on the flags the signal handlers set, right after every wait; false
// (after a save) leaves what is ready for the next pass.
bool after_wait(ServerState& s) {
  // The flag is cleared before the program starts, so a signal that arrives meanwhile sets it
  // again and is seen after the next wait.
  if (g_time_sync_flag) {
    g_time_sync_flag = 0;
    (void)smsgw::start_program({"/bin/msntp"});
  }
  if (g_save_flag) {
    run_save(s);
    g_save_flag = 0;
    return false;
  }
  if (g_modemd_mon_flag) {
    g_modemd_mon_flag = 0;
    modemd_monitor(s);
  }
  return true;
}

// A command for a modem driver that falls due before the 2 s are over
// shortens the wait: one timer stands at the earliest one.
class CommandTimer {
 public:
  CommandTimer(smsgw::EventLoop& loop, ServerState& s) : loop_(loop), s_(s) {}
  // Called before each wait, because serving a socket may have queued commands. The queue is
  // searched for its minimum and not assumed to be sorted. A timer already standing at that time
  // is left alone, and an empty queue cancels it.
  void rearm() {
    auto earliest = std::min_element(
        s_.deferred_commands.begin(), s_.deferred_commands.end(),
        [](const DeferredCommand& a, const DeferredCommand& b) { return a.due < b.due; });
    if (earliest == s_.deferred_commands.end()) return cancel();
    if (armed_ && armed_due_ == earliest->due) return;
    cancel();
    armed_due_ = earliest->due;
    armed_ = loop_.add_timer_at(armed_due_, [this] {
      // The timer has fired, so its id is forgotten first; otherwise the next rearm could take it
      // for a live timer or try to cancel it.
      armed_.reset();
      (void)send_due_modem_commands(s_);
    });
  }

 private:
  void cancel() {
    if (armed_) loop_.cancel_timer(*armed_);
    armed_.reset();
  }
  smsgw::EventLoop& loop_;
  ServerState& s_;
  std::optional<smsgw::EventLoop::TimerId> armed_;
  std::chrono::steady_clock::time_point armed_due_{};
};

}  // namespace

void start_waiting_on_select(ServerState& s) {
  smsgw::EventLoop loop;
  // Watched in the order they are served within a pass.
  if (s.readfd.valid()) loop.watch(s.readfd.get(), [&](int) { serve_modem_socket(s); });
  if (s.gui_handler_fd.valid()) loop.watch(s.gui_handler_fd.get(), [&](int) { serve_frontends(s); });
  if (s.lb_handler_fd.valid()) loop.watch(s.lb_handler_fd.get(), [&](int) { serve_load_balancer(s); });
  loop.set_after_wait([&](smsgw::EventLoop::Wake) { return after_wait(s); });
  CommandTimer commands(loop, s);
  // Outbox records the store did not take at once get their "add" again.
  loop.add_repeating_timer(smsgw::seconds(1),
                           [&] { outbox_handoff().retry(s.sql_sockfd.get()); });
  for (;;) {
    commands.rearm();
    (void)loop.run_once(smsgw::seconds(2));
  }
}

}  // namespace msgcore
