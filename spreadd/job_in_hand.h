// The job in hand, kept in /var/run/lb_job_in_hand from the moment msgcore
// names it until its outcome has gone out, so that a balancer killed while
// it holds one leaves it to its successor:
//
//   taken\n<msgcore's answer>\n
//     the job was named; its file is still there and none of it is known to
//     have reached a slave: the successor sends it (a slave that took it
//     just before the kill gets it twice, the one job a kill may double);
//   sent\n<msgcore's answer>\n<message id>\n<code>\n<details>\n<slave ids>
//     the job has gone out and its outcome is owed to msgcore: the successor
//     reports it with its first message; the slave ids are the lines of
//     /var/run/slavemsgidinfo_file for codes 1 and 2 (empty otherwise).
//
//   back\n<hand-back request>\n[<a sent record>]
//     numbers no slave took were written into a file for msgcore (the
//     request names it, hand_back.h) and msgcore may not have them yet:
//     the successor reports the outcome of the sent record that follows,
//     if one does, and then hands the file back (unless msgcore took it,
//     the file gone). The record is rewritten without the sent record just
//     before the outcome is sent, and removed once msgcore has the numbers.
//
// The answer is msgcore's answer as the balancer read it (the job's path
// and "api" for a send-API job), so that a successor reads it back the same
// way. The record is removed just before the outcome is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/load_balancer.h"

namespace spreadd {

inline constexpr const char* kJobInHandPath = "/var/run/lb_job_in_hand";

struct JobInHand {
  bool sent = false;
  std::string answer;  // msgcore's answer naming the job
  // Only when sent:
  uint32_t message_id = 0;
  smsgw::link::LbOutcome outcome;
  std::vector<smsgw::link::SlaveIds> slave_ids;
  // The hand-back request of a "back" record (empty otherwise); with an
  // empty answer the outcome has been reported already.
  std::string hand_back;
};

std::string build_job_in_hand(const JobInHand& job);
// Nothing when the text is no such record (cut short, an unknown stage, an
// answer that is no job, an id, code or details that do not read, a
// hand-back request that is none, a "back" record around one that is not
// "sent").
std::optional<JobInHand> parse_job_in_hand(std::string_view text);

}  // namespace spreadd
