// Packing a job into send requests, the attempts at each part and the
// outcome of a job.
#include "spreadd/job_sender.h"

#include <algorithm>

#include "common-quillon/link/slave_request.h"

namespace spreadd {

namespace link = smsgw::link;

// Sends one job to the slaves in parts and sums up what happened. send_job cuts the number list
// with pack_part and gives each part to send_part, which exchanges requests through the hooks and
// moves to another slave after a failure. Answers update the load table, which steers the next
// choice, and also shares, which gathers what each slave did. job_outcome and slave_id_lines only
// read these two, so they belong after send_job and need the same table and shares.
link::LbOutcome job_outcome(const LoadTable& table, const JobShares& shares) {
  link::LbOutcome outcome;
  int takers = 0, taker = -1;
  for (int i = 0; i < kSlaveCount; ++i)
    if (shares[i].took_part) ++takers, taker = i;
  if (takers == 0) {
    outcome.code = link::lb_outcome::kNoSlave;
  } else if (takers > 1) {
    outcome.code = link::lb_outcome::kSeveralSlaves;
  } else if (shares[taker].requests == 1 && shares[taker].ids.size() == 1) {
    outcome.code = link::lb_outcome::kOneSlaveOneRequest;
    outcome.slave_address = table.entries[taker].address;
    // Slave numbers count from 1, so table index 2 is reported as 3.
    outcome.slave_number = taker + 1;
    outcome.slave_message_id = shares[taker].ids.front();
  } else {
    // A single request also lands here when its reply gave no message id, since ids is then empty.
    outcome.code = link::lb_outcome::kOneSlaveSeveralRequests;
    outcome.slave_number = taker + 1;
  }
  return outcome;
}

std::vector<link::SlaveIds> slave_id_lines(const LoadTable& table, const JobShares& shares) {
  std::vector<link::SlaveIds> lines;
  for (int i = 0; i < kSlaveCount; ++i)
    if (!shares[i].ids.empty())
      lines.push_back(link::SlaveIds{table.entries[i].address, i, shares[i].ids});
  return lines;
}

std::string update_slave_load(LoadTable& table, JobShares& shares, int slave,
                              std::string_view reply, time_t now) {
  // An error reply stops here, before the table or the id list is touched.
  if (link::classify_slave_reply(reply) != link::ReplyKind::good)
    return "Slave Replied with Error";
  auto parsed = link::parse_slave_reply(reply);
  if (!parsed) return "Error in Slave's Reply";
  // Past the cap the id is dropped, but the load below is still taken over.
  if (shares[slave].ids.size() < kMaxIdsPerSlave) shares[slave].ids.push_back(parsed->message_id);
  lb_mark_alive(table, slave, parsed->load, now);
  return {};
}

SendJob prepare_job(const link::JobFile& file, int priority) {
  SendJob job;
  // Clamping comes first because the grouping below tests the clamped value: 9 becomes 4 and is
  // grouped, -1 becomes 0 and is not.
  job.encoding = std::clamp(file.encoding, 0, 4);
  job.priority = priority;
  job.text = job.encoding >= 2 ? link::group_text(file.text) : file.text;
  job.numbers = file.numbers;
  return job;
}

size_t pack_part(const SendJob& job, size_t first, size_t head_length) {
  // Signed arithmetic lets an oversized text give a negative budget instead of wrapping to a huge
  // one.
  long budget = static_cast<long>(link::kSendRequestLimit) - static_cast<long>(head_length) -
                static_cast<long>(job.text.size());
  if (budget < kBudgetReserve) return 0;
  size_t i = first;
  // The reserve is tested before a number is taken, so the last one may push the budget below 60.
  // With a limit of 5120, a head of 200 and a text of 160, the budget is 4760; 12-digit numbers
  // cost 15 each, and 314 fit: 65 is left before the last, 50 after it.
  while (i < job.numbers.size() && budget >= kBudgetReserve) {
    budget -= static_cast<long>(job.numbers[i].size() + 3);  // "N",
    ++i;
  }
  return i - first;
}

namespace {

std::string build_request(const SendJob& job, const SlaveEntry& slave, size_t first,
                          size_t count) {
  link::SlaveSendRequest r;
  r.user = slave.user;
  r.password = slave.password;
  r.encoding = job.encoding;
  r.priority = job.priority;
  r.numbers.assign(job.numbers.begin() + first, job.numbers.begin() + first + count);
  r.text = job.text;
  return link::build_send_request(r);
}

// Up to five attempts for one part, moving to another slave after each
// failure. The slave that took it, or -1.
int send_part(const SendJob& job, size_t first, size_t count, int slave, LoadTable& table,
              JobShares& shares, const SendHooks& hooks, SendResult& result) {
  for (int attempt = 1;; ++attempt) {
    // Rebuilt for each attempt, as the user and password belong to the chosen slave.
    std::string request = build_request(job, table.entries[slave], first, count);
    Exchange ex = hooks.exchange(slave, request);
    time_t now = hooks.now();
    // The reply is evaluated before the result, so that on a failed exchange the marking further
    // down has the last word on the slave's state.
    if (!ex.reply.empty()) {
      std::string note = update_slave_load(table, shares, slave, ex.reply, now);
      if (!note.empty()) result.notes.push_back(note);
    }
    // A result of 0, no reply in time, counts as taken, so the part is not sent again to another
    // slave.
    if (ex.result >= 0) {
      lb_count_job(table, slave);
      return slave;
    }
    // A refused login makes the slave unusable without adding a retry or a back-off; other
    // failures do both.
    if (ex.result == -3)
      lb_mark_refused(table, slave, now);
    else
      lb_mark_unreachable(table, slave, now);
    if (attempt == kAttemptsPerPart) {
      result.notes.push_back("All Retries are failed");
      return -1;
    }
    // The failed slave now has load 1000, which steers the choice elsewhere. An answer of 4 means
    // that no slave is enabled or that all are unusable.
    slave = lb_get_next_slave(table, kSlaveCount, false, now);
    if (slave >= kSlaveCount) {
      result.notes.push_back("Max attempt Reached ");
      return -1;
    }
  }
}

}  // namespace

SendResult send_job(const SendJob& job, int first, LoadTable& table, JobShares& shares,
                    const SendHooks& hooks) {
  SendResult result;
  if (job.numbers.empty()) {
    result.notes.push_back("No numbers Exist in file from msgcore");
    return result;
  }
  if (first < 0 || first >= kSlaveCount) {
    result.notes.push_back("No slave can take the job");
    result.unsent = job.numbers;
    return result;
  }
  size_t next = 0;
  int slave = first;
  while (next < job.numbers.size()) {
    const SlaveEntry& e = table.entries[slave];
    // The head's length depends on this slave's user and password, so it is measured anew for each
    // part.
    size_t head = link::build_send_request_head(e.user, e.password, job.encoding, job.priority).size();
    size_t count = pack_part(job, next, head);
    // Without this exit a count of 0 would never advance next and the loop would not end.
    if (count == 0) {
      result.notes.push_back("The text leaves no room for a number in a send request");
      result.last_part_sent = false;
      break;
    }
    int taker = send_part(job, next, count, slave, table, shares, hooks, result);
    if (taker < 0) {
      result.last_part_sent = false;
      break;
    }
    result.last_part_sent = true;
    shares[taker].took_part = true;
    ++shares[taker].requests;
    // part_sent may be left empty; exchange and now are called unchecked and must be set.
    if (hooks.part_sent) hooks.part_sent();
    next += count;
    // Leaves before another choice is made, because lb_get_next_slave changes the table's memory
    // of the last choice.
    if (next == job.numbers.size()) break;
    slave = lb_get_next_slave(table, kSlaveCount, false, hooks.now());
    // last_part_sent stays true here, so only unsent tells the caller that numbers are left.
    if (slave >= kSlaveCount) {
      result.notes.push_back("No slave for the rest of the job");
      break;
    }
    result.notes.push_back("SPlitting the API Request ");
  }
  result.unsent.assign(job.numbers.begin() + static_cast<long>(next), job.numbers.end());
  return result;
}

}  // namespace spreadd
