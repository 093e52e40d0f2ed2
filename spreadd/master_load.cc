// The master's load estimate.
#include "spreadd/master_load.h"

#include <algorithm>
#include <charconv>

#include "common-quillon/link/dispatched_jobs.h"

namespace spreadd {

// Estimates how busy the master is from its queue, dispatched jobs and modem flags. The parsing
// helpers supply the inputs, and master_load prefers the waiting count over the estimate from the
// queue's bytes. The sum is capped at 32767.
int master_load(long long queue_bytes, std::optional<int> waiting, int dispatched,
                int ready_modems, bool first_pass) {
  if (!first_pass && ready_modems == 0) return 1000;
  long long queued = waiting ? *waiting : queue_bytes / kBytesPerJob;
  long long load = queued + dispatched;
  return load > 32767 ? 32767 : static_cast<int>(load);
}

std::optional<int> waiting_jobs(std::string_view job_stats) {
  int waiting = 0;
  auto [end, ec] = std::from_chars(job_stats.data(), job_stats.data() + job_stats.size(), waiting);
  (void)end;
  // No leading number, a leading blank included, gives no value, which makes master_load use the
  // queue's bytes.
  if (ec != std::errc()) return std::nullopt;
  return std::max(waiting, 0);
}

int dispatched_jobs(std::string_view file) {
  auto jobs = smsgw::link::parse_dispatched_jobs(file);
  return jobs ? *jobs : 0;
}

int count_ready_modems(std::string_view busy_flags) {
  int ready = 0;
  // Each flag must be '0' or '1': "1101" gives 3.
  for (char c : busy_flags) ready += c - '0';
  return ready;
}

std::optional<int> balancer_modem_count(std::string_view model) {
  if (model.substr(0, 7) == "MX-8GSM") return 8;
  if (model.substr(0, 7) == "MX-4GSM") return 4;
  return std::nullopt;
}

}  // namespace spreadd
