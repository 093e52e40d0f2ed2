// One simulated GSM modem: its settings, its SIM and message store, the
// dialogue state (commands, text after AT+CMGS, booting) and the faults
// that the control socket asks for. The class does no I/O: it is fed the
// bytes the host wrote and hands back what the modem writes, each chunk
// with the time it is due, so that the pty code can pace it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modemsim/at_command.h"
#include "platform/modemsim/profiles.h"
#include "platform/modemsim/sms_store.h"

namespace smsgw::modemsim {

using Clock = std::chrono::steady_clock;

// Bytes the modem writes, not before due.
struct OutChunk {
  std::string bytes;
  Clock::time_point due;
};

// A text handed over with Ctrl-Z after AT+CMGS, and how it ended: "OK"
// when it went out, else the final result the modem gave ("+CMS ERROR: 500").
struct SentRecord {
  std::string to;
  int dcs = 0;
  std::string cscs;
  int mr = 0;
  std::string text;
  std::string result = "OK";
};

enum class Dialogue {
  command,  // reading command lines
  text,     // after the prompt of AT+CMGS, up to Ctrl-Z or ESC
  booting,  // powered up a moment ago; input is lost
};

enum class ArrivalRoute { direct, stored, quiet };

class Modem {
 public:
  Modem(const Profile& profile, bool sim_in);

  // Starts the modem as after switching it on: it boots and then shows its
  // start-up indications.
  void power_up(Clock::time_point now);
  // The control socket's power cycle: what was still to be written is lost
  // (see take_drop_request) and the modem boots again.
  void power_cycle(Clock::time_point now);

  // Bytes the host wrote.
  void feed(std::string_view bytes, Clock::time_point now);
  // Runs the timed events (end of boot, SIM ready) that are due.
  void tick(Clock::time_point now);
  std::optional<Clock::time_point> next_event() const;
  // What the modem wrote since the last call, in order.
  std::vector<OutChunk> take_output();
  // True once after a power cycle: output not yet written must be dropped.
  bool take_drop_request();

  // An incoming message. The storage index (0 for +CMT), or an error text.
  struct DeliverResult {
    int index = 0;
    std::string error;
  };
  DeliverResult deliver(Sms sms, ArrivalRoute how, bool next_answer, Clock::time_point now);
  void inject(std::string bytes, bool next_answer, Clock::time_point now);
  void remove_sim(Clock::time_point now);
  void insert_sim(Clock::time_point now);
  void set_silent(bool on) { silent_ = on; }
  void fail_next(int count, std::string answer);
  // count < 0: always; 0: the rule for the prefix is dropped.
  void fail_command(std::string prefix, int count, std::string answer);
  void refuse(std::string number, int code);
  void accept(std::string_view number);
  void set_split(int bytes, std::chrono::milliseconds gap);
  void set_delay(std::chrono::milliseconds delay) { delay_ = delay; }
  void set_signal(int rssi, int ber);
  void set_profile(const Profile& profile) { profile_ = &profile; }

  // Every text handed over, sent or not, oldest first.
  const std::vector<SentRecord>& sent() const { return sent_; }
  // The modem's own number on the simulated network ("" for none): texts
  // sent to it from any modem of the simulator arrive here.
  void set_number(std::string number) { number_ = std::move(number); }
  // The time stamp of messages that come without one ("" for the clock).
  void set_stamp(std::string stamp) { stamp_ = std::move(stamp); }
  const std::string& number() const { return number_; }
  // Texts that went out since the last call, as the receiving side holds
  // them (originator: this modem's number), with their destination.
  std::vector<std::pair<std::string, Sms>> take_network_output();
  void clear_sent() { sent_.clear(); }
  const SmsStore& store() const { return store_; }
  const Profile& profile() const { return *profile_; }
  // The key=value fields of the control socket's status answer.
  std::string status_line() const;
  Dialogue dialogue() const { return dialogue_; }

 private:
  struct Answer {
    std::vector<std::string> info;
    std::string final_result;  // empty for the prompt
    std::string raw;           // bytes written as they are (the prompt)
    std::function<void(Clock::time_point)> after;
  };
  struct FaultRule {
    std::string prefix;
    int remaining = 0;  // < 0: always
    std::string answer;
  };
  struct Refusal {
    std::string number;
    int code = 500;
  };
  struct Event {
    Clock::time_point at;
    std::function<void(Clock::time_point)> action;
  };

  void reset_settings();
  void finish_boot(Clock::time_point now);
  void announce_ready(Clock::time_point now);
  void command_byte(char c, Clock::time_point now);
  void text_byte(char c, Clock::time_point now);
  void run_line(std::string_view line, Clock::time_point now);
  std::optional<std::string> injected_fault(const AtCommand& command);
  Answer execute(const AtCommand& command, Clock::time_point now);
  Answer submit_text();
  void send_answer(const Answer& answer, Clock::time_point now);
  void emit(std::string bytes, Clock::time_point now);
  void emit_unsolicited(std::string bytes, bool next_answer, Clock::time_point now);
  void flush_echo(Clock::time_point now);
  void schedule(std::chrono::milliseconds nominal, Clock::time_point now,
                std::function<void(Clock::time_point)> action);

  // The command handlers, one per family.
  Answer basic(const AtCommand& command, Clock::time_point now);
  Answer setting(const AtCommand& command, int& value, int low, int high);
  Answer cmgs(const AtCommand& command);
  Answer cmgr(const AtCommand& command);
  Answer cmgl(const AtCommand& command);
  Answer cmgd(const AtCommand& command);
  Answer cpin(const AtCommand& command);
  Answer cscs(const AtCommand& command);
  Answer int_list(const AtCommand& command, std::vector<int>& values, std::string_view test);
  Answer wind(const AtCommand& command, Clock::time_point now);
  Answer cfun(const AtCommand& command);
  Answer csms(const AtCommand& command);
  Answer csq(const AtCommand& command);
  Answer network_query(const AtCommand& command);  // +CREG?, +CSCA?, +CPMS?
  Answer identity(const AtCommand& command);
  std::string cme(int code) const;

  const Profile* profile_;
  bool sim_in_;
  Dialogue dialogue_ = Dialogue::booting;

  // Settings lost at power-up, ATZ and AT&F.
  bool echo_ = true;
  int cmee_ = 0, cmgf_ = 0, csdh_ = 0, wuss_ = 0, csms_ = 0;
  std::string cscs_ = "PCCP437";
  std::vector<int> cnmi_, csmp_;
  // Kept over resets.
  int wind_mask_ = 9;
  bool ready_shown_ = false;

  std::string line_;
  bool line_overflow_ = false;
  bool last_cr_ = false;
  std::string pending_echo_;
  std::string text_, text_to_;
  std::string inside_;  // unsolicited output held for the next answer

  bool silent_ = false;
  int fail_count_ = 0;
  std::string fail_answer_;
  std::vector<FaultRule> rules_;
  std::vector<Refusal> refusals_;
  int split_bytes_ = 0;
  std::chrono::milliseconds split_gap_{1500};
  std::chrono::milliseconds delay_{0};
  int rssi_ = 20, ber_ = 0;
  int mr_ = 0;

  std::string number_;
  std::string stamp_;
  std::vector<std::pair<std::string, Sms>> network_out_;
  SmsStore store_;
  std::vector<SentRecord> sent_;
  std::vector<OutChunk> out_;
  std::vector<Event> events_;
  bool drop_request_ = false;
  unsigned generation_ = 0;  // power-ups so far; stale events check it
};

}  // namespace smsgw::modemsim
