// The counters msgcore keeps for the status pages, apart from the job
// queue's: /var/config/sms_stats_file (six 32-bit integers; msgcore raises
// the ones at byte offsets 16 and 20 for refused API trigger requests) and
// /var/run/trig_stat (two 32-bit integers: broadcast triggers received,
// action triggers received). Integers in host byte order.
#pragma once

#include <cstddef>

namespace msgcore {

inline constexpr const char* kSmsStatsPath = "/var/config/sms_stats_file";
inline constexpr const char* kTriggerStatsPath = "/var/run/trig_stat";
inline constexpr size_t kSmsStatsSize = 24;
inline constexpr size_t kTriggerStatsSize = 8;
inline constexpr size_t kRefusedApiTriggerOffset = 20;
inline constexpr size_t kRefusedApiBroadcastOffset = 16;

// Raises the integer at offset of sms_stats_file by one in place (read,
// write back), tracing "1 - %d" to "4 - %d" (offset, old value, new value,
// bytes written) on standard error. False when the file is missing or
// shorter.
bool raise_sms_statistic(size_t offset);

// One trigger more in trig_stat: a broadcast, or an action. The file is
// rewritten whole (made when missing).
bool count_trigger(bool broadcast);

}  // namespace msgcore
