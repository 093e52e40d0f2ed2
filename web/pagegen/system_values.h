// Pure forms of the system values the information pages show.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace pagegen {

// "%d Days, %d Hours, %d Minutes, %d Seconds\n" of an uptime in seconds.
std::string uptime_text(double seconds);

// The word after "Version :" of /var/config/version's bytes; "0.0" without
// the file, "0" without such a line.
std::string version_word(const std::optional<std::string>& file);

// The name proposed for a configuration backup at `now` (UTC), e.g.
// MX4-8-15Dec2009-05-41-00.tar.
std::string backup_file_name(int modems, std::time_t now);

struct InterfaceCounters {
  std::string rx_packets, tx_packets, rx_bytes, tx_bytes;
};
// The counters of one interface's line of /proc/net/dev.
std::optional<InterfaceCounters> interface_counters(std::string_view proc_net_dev, std::string_view device);

}  // namespace pagegen
