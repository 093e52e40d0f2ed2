// The status files the load balancer keeps for the status page and for
// diagnosis, and the message-id file it hands to msgcore:
//
// /var/tmp/ld_n_job_stats: one line per slave 1..4,
//   "Slave%d Disabled %ld" | "Slave%d NA %ld" (unreachable) | "Slave%d %d %ld"
//   with the load, the last field the slave's job count.
// /var/run/load_table_file: per slave 1..4 a block of status, address, port,
//   user, load, age, retries, job count and error (never the password);
//   deleted when the balancer stops.
// /var/run/slavemsgidinfo_file: see common-quillon/link/load_balancer.h.
#pragma once

#include <string>
#include <string_view>

#include "spreadd/load_table.h"

namespace spreadd {

inline constexpr const char* kJobStatsPath = "/var/tmp/ld_n_job_stats";
inline constexpr const char* kLoadTablePath = "/var/run/load_table_file";

std::string build_job_stats(const LoadTable& table);
std::string build_load_table_file(const LoadTable& table);

// Writes both status files (Write_Loadtable_to_file and lb_write_job_stats).
void write_status_files(const LoadTable& table);

}  // namespace spreadd
