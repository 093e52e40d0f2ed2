// SMS and trigger counters.
#include "msgcore/statistics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common-quillon/appliance_files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace msgcore {

bool raise_sms_statistic(size_t offset) {
  // Opened without O_CREAT, so a missing file makes the call fail and is not created here.
  smsgw::UniqueFd fd(::open(smsgw::root_path(kSmsStatsPath).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return false;
  int32_t value = 0;
  // An offset at the end of the file reads zero bytes, for example 24 in a file of 24 bytes, and
  // the call fails before anything is written.
  if (::pread(fd.get(), &value, sizeof value, static_cast<off_t>(offset)) != sizeof value)
    return false;
  // The largest value goes back to 0, which avoids signed overflow.
  int32_t raised = value == INT32_MAX ? 0 : value + 1;
  ssize_t written = ::pwrite(fd.get(), &raised, sizeof raised, static_cast<off_t>(offset));
  smsgw::diagnostic("1 - %d\n2 - %d\n3 - %d\n4 - %d\n", static_cast<int>(offset), value,
               raised, static_cast<int>(written));
  return written == sizeof raised;
}

bool count_trigger(bool broadcast) {
  std::string bytes(kTriggerStatsSize, '\0');
  // A missing or short file counts as two zeros; a longer one is cut to its first eight bytes.
  if (auto now = smsgw::read_file(kTriggerStatsPath); now && now->size() >= kTriggerStatsSize)
    bytes = now->substr(0, kTriggerStatsSize);
  size_t at = broadcast ? 0 : 4;
  uint32_t count = smsgw::link::read_int<uint32_t>(bytes, at);
  // Compared as unsigned, so a stored value with the top bit set also restarts at 0.
  smsgw::link::write_int<uint32_t>(bytes, at, count >= INT32_MAX ? 0 : count + 1);
  auto written = smsgw::replace_file(kTriggerStatsPath, bytes);
  if (!written)
    smsgw::diagnostic("debug: msgcore: %s not written: %s\n", kTriggerStatsPath,
                 written.error().c_str());
  return static_cast<bool>(written);
}

}  // namespace msgcore
