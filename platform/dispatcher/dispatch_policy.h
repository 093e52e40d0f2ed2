// The job dispatcher's decisions, apart from its I/O: which modem is free,
// which job goes to which modem, and when to ask msgcore for more work.
//
// Inputs are the LD FIFO messages (link/ld_fifo.h) and a clock tick; the
// output of each input is a list of actions for the I/O loop to carry out.
// One tick is one nominal second.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common-quillon/link/ld_fifo.h"

namespace dispatcher {

// A job name (or any datagram) for one modem's command port.
struct SendToModem {
  int modem_index;
  std::string datagram;
};
// A "P_JB" request to msgcore with this map.
struct RequestWork {
  std::vector<bool> modem_can_take;
  bool any_can_take;
};
// A line for the dispatcher's log (a job it cannot place, say).
struct Note {
  std::string text;
};
using Action = std::variant<SendToModem, RequestWork, Note>;

struct PolicyTimes {
  int ticks_after_no_jobs = 2;        // wait before asking again after "NOJOBS 0"
  int ticks_for_an_answer = 5;        // ask again when msgcore has not answered
};

// The dispatcher's own record of what it handed out, kept across its
// restarts in /var/run/dispatch_handed: one line "<modem index> <job name>"
// for each modem that holds an unfinished job.
inline constexpr const char* kHandedPath = "/var/run/dispatch_handed";
std::string build_handed_file(const std::vector<std::string>& handed);
// The (modem index, job name) pairs of the file; lines that do not parse
// are left out.
std::vector<std::pair<int, std::string>> parse_handed_file(std::string_view text);

class DispatchPolicy {
 public:
  enum class ModemState { offline, idle, working, unusable };

  explicit DispatchPolicy(int modem_count, PolicyTimes times = {});

  std::vector<Action> on_message(const smsgw::link::LdMessage& message);
  std::vector<Action> on_tick();

  // The P_JB request was sent (true) or could not be (false: msgcore's
  // socket is not bound yet); a failed request is retried on a tick.
  void request_sent(bool ok);

  ModemState state(int modem_index) const { return modems_.at(modem_index); }
  size_t held_jobs() const { return held_.size(); }
  // Jobs handed to a modem that has not reported them done, and jobs held.
  int jobs_in_hand() const;

  // The job each modem was handed and has not reported done ("" for none),
  // by modem index. A driver that says "free" while its modem holds such a
  // job is a new driver process (a driver says it once in its life): the
  // old one may have died before it took the job, which lived only in its
  // command socket, so the job is handed to the modem again (a driver does
  // not take a job twice).
  const std::vector<std::string>& handed() const { return handed_; }
  // Takes over what an earlier dispatcher had handed out: the job is held
  // for that modem and handed to it again once it is idle.
  void restore_handed(int modem_index, std::string name);

 private:
  struct HeldJob {
    int target;  // modem index, or -1 for any modem
    std::string name;
  };

  void take_job(int target, std::string name, std::vector<Action>& out);
  void hand_out_held(std::vector<Action>& out);
  int idle_modem_for(int target) const;
  void maybe_request_work(std::vector<Action>& out, bool from_tick);
  void modem_became(int modem_index, ModemState state, std::vector<Action>& out);
  bool valid_index(int index) const { return index >= 0 && index < modem_count_; }

  int modem_count_;
  PolicyTimes times_;
  std::vector<ModemState> modems_;
  std::deque<HeldJob> held_;
  std::vector<std::string> handed_;

  // What msgcore's hand-off flag is believed to be: after an announcement
  // ("holding") msgcore waits for a request before it announces again.
  enum class Msgcore { unknown, holding_after_job, holding_after_no_jobs, asked } msgcore_ =
      Msgcore::unknown;
  int ticks_in_state_ = 0;
};

}  // namespace dispatcher
