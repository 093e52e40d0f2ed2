// The record of the job handed to the load balancer last, kept from just
// before it is announced until the balancer's outcome for it has come, so
// that neither a killed msgcore nor a killed balancer loses it:
// - a msgcore started again reads it: the outcome that comes later still
//   completes the job's parked outbox record;
// - a balancer that asks for a job without reporting one while the record
//   is there never got the job (its predecessor was killed before it kept
//   it): the same job file is announced to it again.
//
// /var/Jobs/balancer_job: three lines, each ending "\n": the job file's
// path, "1" for an API job or "0", the parked outbox record's path (empty
// when the job has none).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgcore {

inline constexpr const char* kBalancerJobPath = "/var/Jobs/balancer_job";

struct BalancerJob {
  std::string job_path;
  bool api = false;
  std::string outbox_path;
};

std::string build_balancer_job(const BalancerJob& job);
// Nothing when the text is no such record (cut short, no job path, an API
// mark other than "0" or "1").
std::optional<BalancerJob> parse_balancer_job(std::string_view text);

}  // namespace msgcore
