// The record of the job handed to the load balancer last (pure).
#include "msgcore/balancer_job.h"

#include <vector>

namespace msgcore {

std::string build_balancer_job(const BalancerJob& job) {
  return job.job_path + "\n" + (job.api ? "1" : "0") + "\n" + job.outbox_path + "\n";
}

std::optional<BalancerJob> parse_balancer_job(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() != 3 || lines[0].empty() || (lines[1] != "0" && lines[1] != "1"))
    return std::nullopt;
  return BalancerJob{std::string(lines[0]), lines[1] == "1", std::string(lines[2])};
}

}  // namespace msgcore
