// The load balancer's main loop: each pass weighs the master's load against
// its ready modems and, when the master falls behind, asks msgcore for one
// job ("LB_OK" on UDP 20207, the answer on 20208), hands it to the chosen
// slave and reports the outcome with the next "LB_OK".
//
// Pauses of a pass (scaled): 2 s when the master keeps its jobs or no slave
// can be used, 30 s before "LB_UP" on the first pass, 5 s after "NOJOBS" and
// after each job. msgcore's answer to a job request is awaited for at most
// 30 s at a time, and no new request goes out while an answer is owed (up to
// ten such waits, for a msgcore that restarted): msgcore parks one job for the
// balancer at a time, and every job it hands out is sent.
// After asking again, the late answer and the new one can both come: answers
// waiting when a request is about to go are dropped, and so is an answer
// naming the job finished last once its file is gone (msgcore's second
// announcement of it).
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common-quillon/datagram.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/link/shared_memory.h"
#include "common-quillon/unique_fd.h"
#include "spreadd/job_sender.h"
#include "spreadd/load_table.h"

namespace spreadd {

inline constexpr int kMsgcoreReplyWaitSeconds = 30;
// Waits for an answer that did not come in time before a new request goes.
inline constexpr int kOwedReplyWaits = 10;
// The wait for an answer still owed when the balancer is stopped.
inline constexpr int kStopReplyWaitSeconds = 5;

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
  // The stop routine's work: a job msgcore still owes is awaited and kept
  // by the master, the last job's outcome reported, the load table file
  // removed.
  void stop();

  const LoadTable& table() const { return table_; }

  // A job in hand that an earlier run left (job_in_hand.h): sent now when
  // it had not gone out, else its outcome reported with the first message.
  void take_over_job_in_hand();

 private:
  int ready_modems() const;
  // The "LB_OK" text, carrying the unreported outcome if there is one
  // (with "request" when a job is asked for, else "reply").
  std::string take_report(bool request);
  // take_report's message sent; false when it could not go or found no
  // msgcore (killed, or starting again): then nobody has the outcome, and
  // it stays owed, its record in hand as it was, for the next message.
  bool report(bool request);
  // False when the datagram could not go, or when the loopback answered it
  // with "port unreachable": no msgcore listens, and the text is lost.
  bool send_to_msgcore(const std::string& text);
  // msgcore's answer within the seconds (scaled); until_stop: a stop ends
  // the wait.
  std::optional<std::string> await_msgcore_reply(int seconds, bool until_stop);
  // A datagram from msgcore that is waiting already; nothing when none is.
  // An error kept on the socket (a message that found msgcore away, its
  // error come late) makes it look readable without one: it is taken first.
  std::optional<smsgw::Datagram> receive_waiting();
  void await_owed_reply();
  void take_reply(const std::string& reply, int slave);
  // An answer naming the job finished last, whose file is gone: msgcore's
  // re-announcement of a job it had handed out already (after a request
  // asked again while its answer was late), not an answer to this request.
  bool stale_answer(const std::string& reply) const;
  // Answers waiting when a request is about to go came late (none is owed
  // then) and are dropped: a job among them that the balancer never took is
  // announced again by msgcore for a request that reports none.
  void drain_stale_answers();
  // The numbers no slave took written into a file for msgcore (hand_back.h),
  // its request kept for the record of the job in hand.
  void keep_hand_back(const smsgw::link::JobFile& file, const smsgw::link::LbJobReply& job,
                      const std::vector<std::string>& numbers);
  // With numbers to hand back: the outcome reported, then the numbers
  // handed to msgcore; both wait for a later pass while msgcore is away.
  void hand_back();
  // The numbers handed to msgcore (unless it has them), then the record of
  // the job in hand removed; while no one listens on msgcore's port both
  // stay for a later pass.
  void settle_hand_back();
  // The job file of msgcore's answer, read (kept in hand as taken); its
  // outcome owed. A file that does not read is finished with at once.
  std::optional<smsgw::link::JobFile> take_job(const smsgw::link::LbJobReply& job);
  // The job gone out or given up: its outcome settled and kept (with the
  // file of the numbers of file that no slave took, back), then its file
  // deleted (when it was one that read).
  void finish_job(const smsgw::link::LbJobReply& job, bool delete_file,
                  const smsgw::link::JobFile* file = nullptr,
                  const std::vector<std::string>& back = {});
  void handle_job(const smsgw::link::LbJobReply& job, int slave);
  void keep_owed_job();
  bool pause(int seconds);
  // The outcome of the job in hand, from what the slaves did.
  void settle_outcome();
  // The record of the job in hand: taken, or sent with its outcome.
  void keep_in_hand(const smsgw::link::LbJobReply& job, bool sent);

  LoadTable table_;
  int modem_count_;
  smsgw::UniqueFd socket_;
  std::optional<smsgw::link::SharedMemory> busy_flags_;
  bool first_pass_ = true;
  bool reply_owed_ = false;
  int owed_waits_ = 0;
  // The job taken last, until its outcome has been reported.
  bool unreported_ = false;
  uint32_t message_id_ = 0;
  JobShares shares_{};
  // Settled once the job has gone out (or been given up), or taken over
  // from an earlier run.
  std::optional<smsgw::link::LbOutcome> outcome_;
  std::vector<smsgw::link::SlaveIds> slave_ids_;
  // The request handing back numbers no slave took, until msgcore has them.
  std::string hand_back_;
  // The path of the job finished last (see stale_answer).
  std::string finished_path_;
};

}  // namespace spreadd
