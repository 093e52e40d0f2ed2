// The record of the job handed to the load balancer last (pure).
#include "msgcore/balancer_job.h"

#include "common-quillon/record_lines.h"

namespace msgcore {

std::string build_balancer_job(const BalancerJob& job) {
  return job.job_path + "\n" + (job.api ? "1" : "0") + "\n" + job.outbox_path + "\n";
}

std::optional<BalancerJob> parse_balancer_job(std::string_view text) {
  auto read = smsgw::record_lines(text);
  if (!read) return std::nullopt;
  const std::vector<std::string_view>& lines = *read;
  if (lines.size() != 3 || lines[0].empty() || (lines[1] != "0" && lines[1] != "1"))
    return std::nullopt;
  return BalancerJob{std::string(lines[0]), lines[1] == "1", std::string(lines[2])};
}

}  // namespace msgcore
