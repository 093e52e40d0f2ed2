// /var/run/dispatched_jobs: how many jobs the job dispatcher has in hand, so
// that a unit's load counts the work its modems already carry and not only
// the jobs still waiting in msgcore's queue. Written by the dispatcher (put
// in place whole) each time the count changes; read by the load balancer
// (the master's own load) and the API service (the load a slave reports).
//
//   one line: "%d\n", the jobs handed to a modem that has not yet reported
//   them done ("Msg_Modem"), plus the jobs held until a modem is free
//
// A unit without the file (its dispatcher does not write it) counts 0.
#pragma once

#include <string>
#include <string_view>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr const char* kDispatchedJobsPath = "/var/run/dispatched_jobs";

std::string build_dispatched_jobs(int jobs);
Parsed<int> parse_dispatched_jobs(std::string_view text);

}  // namespace smsgw::link
