// API status record updates.
#include "msgcore/send_api_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common-quillon/link/host_bytes.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace msgcore {

std::string build_api_status_record(uint32_t id, int status, const std::tm& t) {
  using smsgw::link::append_int;
  std::string out;
  out.reserve(kApiStatusRecordSize);
  append_int<uint32_t>(out, id);
  append_int<uint16_t>(out, static_cast<uint16_t>(status * 64));
  append_int<uint16_t>(out, 0);
  for (int v : {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday,
                t.tm_yday, t.tm_isdst})
    append_int<int32_t>(out, v);
  append_int<int32_t>(out, static_cast<int32_t>(t.tm_gmtoff));
  out.resize(kApiStatusRecordSize, '\0');
  return out;
}

bool set_api_status(uint32_t id, int status) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(kApiStatusPath).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return false;
  uint32_t first = 0;
  if (::pread(fd.get(), &first, sizeof first, kApiStatusHeaderSize) != sizeof first) return false;
  if (id < first) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  off_t offset = kApiStatusHeaderSize + static_cast<off_t>(id - first) * kApiStatusRecordSize;
  if (offset + static_cast<off_t>(kApiStatusRecordSize) > st.st_size) return false;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::string record = build_api_status_record(id, status, local);
  bool ok = ::pwrite(fd.get(), record.data(), record.size(), offset) ==
            static_cast<ssize_t>(record.size());
  return ok;
}

}  // namespace msgcore
