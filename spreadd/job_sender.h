// Sending one job taken from msgcore to the slaves (lb_send_api): the
// numbers are packed into "/sendmsg?" requests of at most 5120 bytes, each
// request goes to one slave with up to five attempts at different slaves,
// and a job too big for one request is split across the next chosen slaves.
//
// The exchange with a slave is passed in, so the packing, retries, splitting
// and the table updates are tested without sockets.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/job_file.h"
#include "common-quillon/link/load_balancer.h"
#include "spreadd/load_table.h"

namespace spreadd {

inline constexpr int kAttemptsPerPart = 5;
inline constexpr int kBudgetReserve = 60;   // a part ends when less is left
inline constexpr size_t kMaxIdsPerSlave = 500;

// What one exchange with a slave gave (send_tcp_msg's results):
//   -1 no connection, failed send or receive; 0 no reply in time (taken as
//   received); > 0 bytes of a good reply; -2 an error reply; -3 "Err: 601".
struct Exchange {
  int result = -1;
  std::string reply;
};
using ExchangeFn = std::function<Exchange(int slave, const std::string& request)>;

// What each slave did for the current job.
struct SlaveShare {
  bool took_part = false;
  int requests = 0;            // parts it took
  std::vector<uint32_t> ids;   // message ids it returned, at most 500
};
using JobShares = std::array<SlaveShare, kSlaveCount>;

// The outcome msgcore is told, and the lines of /var/run/slavemsgidinfo_file
// for codes 1 and 2.
smsgw::link::LbOutcome job_outcome(const LoadTable& table, const JobShares& shares);
std::vector<smsgw::link::SlaveIds> slave_id_lines(const LoadTable& table,
                                                  const JobShares& shares);

// Parses a slave's reply into the table and the slave's id list
// (Update_slave_load). Returns the debug note when the reply was not a good
// one ("Slave Replied with Error", "Error in Slave's Reply"), else empty.
std::string update_slave_load(LoadTable& table, JobShares& shares, int slave,
                              std::string_view reply, time_t now);

struct SendJob {
  int encoding = 0;  // 0..4 as sent (values above 4 count as 4)
  int priority = 2;
  std::string text;  // as sent: grouped for encodings 2 and up
  std::vector<std::string> numbers;
};

// The job as the slaves get it: encoding capped at 4, text grouped for
// encodings 2 and up.
SendJob prepare_job(const smsgw::link::JobFile& file, int priority);

// The numbers of a part for the given request head: from numbers[first] on,
// as many as leave the budget of 5120 - head - text at 60 or more before the
// last. Returns the count taken (0 when the text alone leaves no room).
size_t pack_part(const SendJob& job, size_t first, size_t head_length);

struct SendResult {
  bool last_part_sent = false;
  std::vector<std::string> unsent;  // numbers no slave took
  std::vector<std::string> notes;   // debug lines, in order
};

struct SendHooks {
  ExchangeFn exchange;
  std::function<time_t()> now;
  std::function<void()> part_sent;  // rewrite the job statistics
};

// Sends the job starting with slave first (0..3).
SendResult send_job(const SendJob& job, int first, LoadTable& table, JobShares& shares,
                    const SendHooks& hooks);

}  // namespace spreadd
