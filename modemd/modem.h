// The state of one modem and its driver: the serial port, the SIM and
// signal state, the character-set switches, the job being sent, the queue,
// the counters, and the operations of the AT dialogue that change them.
//
// One Modem per process. Its operations are spread over the files of their
// concern: at_port.cc (port set-up, commands, readers, SIM state, init,
// reset, signal), send.cc (sendsms, jobs, direct and pending messages,
// loop-back), receive.cc (reading and deleting received messages) and
// main_loop.cc (start-up, the loop, commands, timer, signals).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modemd/charset_state.h"
#include "modemd/job_queue.h"
#include "modemd/link_peers.h"
#include "modemd/parts.h"
#include "modemd/serial_port.h"

namespace modemd {

// The record of one message or part not sent because the SIM was not ready.
struct PendingSms {
  bool in_use = false;
  std::string number;
  std::string text;  // the whole text
  int encoding = 0;
  int total = 0;     // parts; 0 or 1 for an unsplit text
  int next = 1;      // part to send first, from 1
  int size = 0;      // part size
  uint32_t job_id = 0;
  bool from_job = false;  // the rest of a job's number, not a direct message
};

// Who is using the serial port, and the sweep of stored messages that
// waits until it is free.
struct PortUse {
  bool busy = false;            // an exchange is under way
  bool sweep_deferred = false;  // a sweep fell due meanwhile
  bool in_sweep = false;
};

// The SIM and the signal, and what the unit is told of them.
struct SimState {
  bool ready = false;
  bool free_announced = false;  // "free:" has gone to the dispatcher
  std::string status = "Disabled - No SIM";
  std::string signal = "0";     // the last signal value read
  std::string signal_command = "AT+CSQ";
  volatile char* state_byte = nullptr;  // shared segment 99, this modem
};

// The character sets: the modem's own, the one the text being sent needs,
// the one the modem was last switched to, and the encoding the dispatcher
// hands out direct messages in.
struct Charsets {
  int own = 0;      // from the init strings: 0 PCCP437, 1 GSM, 2 HEX
  int current = 0;
  int active = 0;
  const volatile int32_t* handed_out = nullptr;  // shared segment 9
};

// The job (or direct message) being sent.
struct JobInProgress {
  bool open = false;
  std::string path;     // the job file, without an "api " prefix
  std::string bytes;    // the whole job file
  int encoding = 0;
  size_t position = 0;  // offset of the next number record
  PartPlan plan;
  uint32_t id = 0;
  bool api = false;
  int api_status = -1;
  int numbers_done = 0;
  std::string remembered_name;
};

// What the statistics file and the activity rates are made of.
struct Counters {
  int sent = 0, received = 0, failed = 0, smsCount = 0;
  int send_rate = 0, recv_rate = 0;
  int tick_counter = 2;
};

// Where a text to send comes from; decides the character-set bookkeeping.
enum class SendSource { kJob, kDirect, kPending };

class Modem {
 public:
  Modem(std::string device, LinkPeers& peers);
  Modem(const Modem&) = delete;
  Modem& operator=(const Modem&) = delete;

  // --- serial port and AT I/O (at_port.cc) -------------------------------
  int getserialfd();
  void issue_command_to_modem(std::string_view command);
  // One chunk after a wait of up to 30 s; nothing on timeout or error.
  std::optional<std::string> read_atcmd_response(size_t size);
  // Like read_atcmd_response, "TIMED OUT" on a timeout, "" on an error;
  // hands "+CMT:" entries on and applies SIM indications.
  std::string read_from_ttyfd(size_t size);
  int check_response(std::string_view text);
  void check_sim_status(std::string_view text);
  int init_modem();
  void initstring();
  void resetmodem(std::string_view command = {});
  void read_signal_strength();
  // Puts the modem into encoding e with its command pair.
  void send_charset_pair(int encoding);

  // --- sending (send.cc) -------------------------------------------------
  int sendsms(std::string& number, std::string_view text);
  void send_new_sms();
  void handle_direct_message(std::string_view datagram);
  void complete_pending_sms();
  void send_loopback_sms();
  // Switches the modem back to its own character set (charset state 0).
  void switch_back_to_modem_charset();

  // --- receiving (receive.cc) --------------------------------------------
  void receive_new_sms();
  void read_new_sms_buffer(std::string_view text);
  // False only when the entry held a message that could be neither kept in
  // the spool nor sent to msgcore: a stored one must then stay on the SIM.
  bool read_new_sms(std::string_view entry, bool from_cmgr = false);
  bool sendback(std::string_view text);
  bool readmsg(int index);  // true when the message was read and handed on
  void handle_cmti(std::string_view text);
  void delete_sms(int index);
  void delete_all_read();
  void process_rec_unread();
  void wait_for_any_CMT(int timeout_seconds);

  // --- the driver around them (main_loop.cc) -----------------------------
  void write_stats_file() const;
  void load_stats_file();
  void on_command_datagram(std::string_view datagram);
  void pause_toggle();
  void timer_tick();
  // Back to the modem's own character set once the dispatcher no longer
  // hands out direct messages in the encoding the modem was switched to.
  void end_direct_charset();
  // Acts on the marks that signal handlers set and that cannot wait for the
  // loop (stop, statistics); called wherever a wait was interrupted.
  void service_signals();

  // --- unsolicited output ---------------------------------------------------
  // One chunk of unsolicited output (599 bytes), read on while it ends inside
  // a "+CMT:" entry.
  std::string read_unsolicited();
  // Reads what the port holds and hands it to the dispatcher.
  void flush_port();
  // The one place the AT dialogue hands what the modem said unasked: the
  // messages from the first "+CMT:" on are received, then the SIM
  // indications are applied (main_loop.cc).
  void dispatch_unsolicited(std::string_view chunk);

  // --- state -------------------------------------------------------------
  SerialPort port;  // the descriptor, raw I/O and every wait
  LinkPeers& peers;
  std::string global_ttySX;
  int index = 0;
  int modem_count = 1;

  PortUse port_use;
  SimState sim;
  Charsets charsets;
  CharsetState charset_state() const { return charset_state_; }

  JobInProgress job;  // the job or direct message being sent
  std::string sms_text_global;  // its text
  PendingSms pending_sms;
  int max_digits = 0;  // the international-dialing limit, 0 for none

  JobQueue queue;
  bool paused = false;
  std::optional<JobNode> held_node;  // the job taken off the queue by a pause

  Counters counters;

  // The modem-state byte of shared segment 99.
  void set_state_byte(char value) {
    if (sim.state_byte) *sim.state_byte = value;
  }

 private:
  // The only place the character-set state changes.
  void change_charset_state(CharsetEvent event) {
    charset_state_ = next_charset_state(charset_state_, event);
  }
  CharsetState charset_state_ = CharsetState::kOwn;

  // One message on its way through the prompt and submit steps.
  struct Submission {
    std::string& number;
    std::string text;  // as it goes out ("+" replaced when configured)
    std::string command;
    int retries = 0;
  };
  // How a step of an attempt ended: go on to the next step (or, after the
  // submit step, the message is sent), try again, or finished with a result.
  enum class Step { kProceed, kRetry, kFinished };
  int submit_with_retries(Submission& sub);
  Step prompt_step(Submission& sub, int& result);
  Step submit_step(Submission& sub, int& result);
  static Step finish(int& result, int value);
  Step retry_after_timeout(Submission& sub);
  int fail(const Submission& sub);
  int give_up(const Submission& sub);
  int wait_answer(std::string& answer);
  void read_on(std::string& answer, bool (*answered)(const std::string&));

  void use_encoding(int encoding, SendSource source);
  int send_parts(const std::string& number, const std::string& text, int encoding,
                 const PartPlan& parts, SendSource source, int first_part, int* last_result);
  bool open_job();
  void finish_job();
  void drop_unreadable_job(const std::string& path, int err);
  void update_api_status(int result);
  void after_exchange();
  std::string mung_value(const char* key) const;
};

}  // namespace modemd
