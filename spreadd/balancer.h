// The load balancer's main loop: each pass weighs the master's load against
// its ready modems and, when the master falls behind, asks msgcore for one
// job ("LB_OK" on UDP 20207, the answer on 20208), hands it to the chosen
// slave and reports the outcome with the next "LB_OK".
//
// Pauses of a pass (scaled): 2 s when the master keeps its jobs or no slave
// can be used, 30 s before "LB_UP" on the first pass, 5 s after "NOJOBS" and
// after each job. msgcore's answer to a job request is awaited for at most
// 30 s; when it does not come the pass ends as after "NOJOBS". An answer that
// comes later is still taken, as the answer to the next request: no job that
// msgcore hands out is left unsent.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>

#include "common-quillon/link/load_balancer.h"
#include "common-quillon/link/shared_memory.h"
#include "common-quillon/unique_fd.h"
#include "spreadd/job_sender.h"
#include "spreadd/load_table.h"

namespace spreadd {

inline constexpr int kMsgcoreReplyWaitSeconds = 30;

// Flags set by the signal handlers, acted on between and inside passes.
extern volatile sig_atomic_t g_stop;
extern volatile sig_atomic_t g_reload;

class Balancer {
 public:
  Balancer(LoadTable table, int modem_count, smsgw::UniqueFd socket,
           std::optional<smsgw::link::SharedMemory> busy_flags);

  // One pass of the main loop.
  void run_pass();
  // Applies /var/tmp/lb_mod_conf; false when the balancer is to end.
  bool reload();
  // The stop routine's work: the load table file removed.
  void stop();

  const LoadTable& table() const { return table_; }

 private:
  int ready_modems() const;
  // The "LB_OK" text, carrying the unreported outcome if there is one
  // (with "request" when a job is asked for, else "reply").
  std::string take_report(bool request);
  bool send_to_msgcore(const std::string& text);
  std::optional<std::string> await_msgcore_reply();
  void handle_job(const smsgw::link::LbJobReply& job, int slave);
  bool pause(int seconds);

  LoadTable table_;
  int modem_count_;
  smsgw::UniqueFd socket_;
  std::optional<smsgw::link::SharedMemory> busy_flags_;
  bool first_pass_ = true;
  // The job taken last, until its outcome has been reported.
  bool unreported_ = false;
  uint32_t message_id_ = 0;
  JobShares shares_{};
};

}  // namespace spreadd
