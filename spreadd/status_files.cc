// Rendering and writing the balancer's status files.
#include "spreadd/status_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common-quillon/root_path.h"

namespace spreadd {

std::string build_job_stats(const LoadTable& table) {
  std::string text;
  for (int i = 0; i < kSlaveCount; ++i) {
    const SlaveEntry& e = table.entries[i];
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

bool replace_file(const char* appliance_path, std::string_view contents) {
  std::string path = smsgw::root_path(appliance_path);
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0644) == 0;
  size_t done = 0;
  while (ok && done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

void write_status_files(const LoadTable& table) {
  (void)replace_file(kLoadTablePath, build_load_table_file(table));
  (void)replace_file(kJobStatsPath, build_job_stats(table));
}

}  // namespace spreadd
