// API status record updates.
#include "msgcore/send_api_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace msgcore {

bool set_api_status(uint32_t id, int status) {
  using namespace smsgw::link;
  smsgw::UniqueFd fd(::open(smsgw::root_path(kApiStatusPath).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return false;
  uint32_t first = 0;
  if (::pread(fd.get(), &first, sizeof first, kApiStatusHeaderSize) != sizeof first) return false;
  auto offset = api_status_record_offset(id, first);
  if (!offset) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  if (*offset + kApiStatusRecordSize > static_cast<uint64_t>(st.st_size)) return false;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  ApiStatusRecord record;
  record.id = id;
  record.status = status;
  record.time = record_time(local);
  auto bytes = build_api_status_record(record);
  if (!bytes) return false;
  return ::pwrite(fd.get(), bytes->data(), bytes->size(), static_cast<off_t>(*offset)) ==
         static_cast<ssize_t>(bytes->size());
}

}  // namespace msgcore
