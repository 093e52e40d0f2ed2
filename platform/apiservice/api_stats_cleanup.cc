// api_stats_cleanup: run by msgcore as "api_stats_cleanup <priority> &"
// before it deletes the cancelled jobs of that priority (0: all). Every API
// status record that still says "Request Received" (its job waits in the
// queue, untouched by msgcore) and whose priority matches is marked
// "Request Canceled"; records msgcore has already updated are left alone.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "common-quillon/debug_log.h"
#include "common-quillon/link/api_status_file.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"
#include "platform/apiservice/status_records.h"

namespace {

namespace link = smsgw::link;

const char* kUsage =
    "usage: api_stats_cleanup PRIORITY\n"
    "Marks the API messages of PRIORITY (1..3, 0 for all) whose jobs still wait\n"
    "in the queue as cancelled in /var/config/api_stat.st (below $SMSGW_ROOT).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    bool help = argc == 2;
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  int priority = -1;
  std::string_view arg = argv[1];
  auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), priority);
  if (ec != std::errc() || end != arg.data() + arg.size() || priority < 0 || priority > 3) {
    smsgw::diagnostic("api_stats_cleanup: %s is not a priority (0..3)\n", argv[1]);
    return 2;
  }
  smsgw::UniqueFd fd(::open(smsgw::root_path(link::kApiStatusPath).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return 0;  // no records, nothing to cancel
  std::string record(link::kApiStatusRecordSize, '\0');
  time_t now = ::time(nullptr);
  for (off_t at = link::kApiStatusHeaderSize;
       ::pread(fd.get(), record.data(), record.size(), at) == static_cast<ssize_t>(record.size());
       at += static_cast<off_t>(record.size())) {
    auto parsed = link::parse_api_status_record(record);
    if (!parsed || parsed->status != apiservice::kStatusReceived) continue;
    int32_t own = link::read_int<int32_t>(record, apiservice::kPriorityOffset);
    if (priority != 0 && own != priority) continue;
    // The same record with the status "Request Canceled".
    auto cancelled = *parsed;
    std::tm local{};
    ::localtime_r(&now, &local);
    cancelled.status = apiservice::kStatusCanceled;
    cancelled.time = link::record_time(local);
    auto bytes = link::build_api_status_record(cancelled);
    if (bytes) (void)::pwrite(fd.get(), bytes->data(), bytes->size(), at);
  }
  return 0;
}
