// Rendering and writing the balancer's status files.
#include "spreadd/status_files.h"

#include "common-quillon/appliance_files.h"

namespace spreadd {

// Builds one line for each slave, enabled or not, so a slave's line number matches its own number;
// the master's entry is left out.
std::string build_job_stats(const LoadTable& table) {
  std::string text;
  for (int i = 0; i < kSlaveCount; ++i) {
    const SlaveEntry& e = table.entries[i];
    // Disabled is tested before the error, so a disabled slave never shows NA. An enabled slave 2
    // with error -1 and 7 jobs gives "Slave2 NA 7"; with error 0 and load 3 it gives "Slave2 3 7".
    std::string load = !e.enabled ? "Disabled" : e.error == -1 ? "NA" : std::to_string(e.load);
    text += "Slave" + std::to_string(i + 1) + " " + load + " " + std::to_string(e.jobs) + "\n";
  }
  return text;
}

std::string build_load_table_file(const LoadTable& table) {
  std::string text;
  for (int i = 0; i < kSlaveCount; ++i) {
    const SlaveEntry& e = table.entries[i];
    text += "*********Slave " + std::to_string(i + 1) + "**************\n";
    text += "Status: " + std::to_string(e.enabled ? 1 : 0) + "\n";
    text += "IP Address: " + e.address + "\n";
    text += "Port: " + std::to_string(e.port) + "\n";
    text += "Username: " + e.user + "\n";
    text += "Load: " + std::to_string(e.load) + "\n";
    text += "Age: " + std::to_string(e.age) + "\n";
    text += "Retries: " + std::to_string(e.retries) + "\n";
    text += "Job Statstics: " + std::to_string(e.jobs) + "\n";
    text += "Error Status:" + std::to_string(e.error) + "\n";
    text += "*****************************************\n";
  }
  return text;
}

// Both files are built from the same table in one call, so they agree with each other. A failed
// write is ignored and does not stop the second one.
void write_status_files(const LoadTable& table) {
  (void)smsgw::replace_file(kLoadTablePath, build_load_table_file(table));
  (void)smsgw::replace_file(kJobStatsPath, build_job_stats(table));
}

}  // namespace spreadd
