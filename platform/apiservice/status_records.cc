// Ids and status records of the API messages.
#include "platform/apiservice/status_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common-quillon/link/host_bytes.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace apiservice {

namespace link = smsgw::link;

namespace {

// Opens the record file under the current root. The mode 0644 takes effect only when flags hold
// O_CREAT; without that flag a missing file gives an empty descriptor, which callers test.
smsgw::UniqueFd open_status_file(int flags) {
  return smsgw::UniqueFd(
      ::open(smsgw::root_path(link::kApiStatusPath).c_str(), flags | O_CLOEXEC, 0644));
}

// A short read counts as failure. The buffer has its full size either way, so callers must look at
// the result, not at the length.
bool pread_all(int fd, std::string& out, size_t size, off_t at) {
  out.assign(size, '\0');
  return ::pread(fd, out.data(), size, at) == static_cast<ssize_t>(size);
}

// A short write also counts as failure and is not retried, though its bytes may already be in the
// file.
bool pwrite_all(int fd, std::string_view bytes, off_t at) {
  return ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

// Takes the id from the first four bytes of the first record, just after the header. Nothing comes
// back while the file is too short to hold them.
std::optional<uint32_t> first_id_of(int fd) {
  std::string first;
  if (!pread_all(fd, first, 4, link::kApiStatusHeaderSize)) return std::nullopt;
  return link::read_int<uint32_t>(first, 0);
}

}  // namespace

std::string build_received_record(uint32_t id, int priority, time_t now, int status) {
  std::tm local{};
  ::localtime_r(&now, &local);
  link::ApiStatusRecord r;
  r.id = id;
  r.status = status;
  r.time = link::record_time(local);
  std::string bytes = *link::build_api_status_record(r);
  // The priority is written over the finished bytes, since it is not set through the record's
  // fields.
  link::write_int<int32_t>(bytes, kPriorityOffset, priority);
  return bytes;
}

uint32_t next_id_for(uint64_t file_size, std::optional<uint32_t> first_id) {
  // A first record that is cut short does not count: with fewer than 4 + 72 = 76 bytes, numbering
  // starts at 1 even if its id could be read.
  if (!first_id || file_size < link::kApiStatusHeaderSize + link::kApiStatusRecordSize) return 1;
  uint64_t records = (file_size - link::kApiStatusHeaderSize) / link::kApiStatusRecordSize;
  return *first_id + static_cast<uint32_t>(records);
}

std::optional<uint32_t> create_status_record(int priority) {
  smsgw::UniqueFd fd = open_status_file(O_RDWR | O_CREAT);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  auto size = static_cast<uint64_t>(st.st_size);
  uint32_t id = next_id_for(size, first_id_of(fd.get()));
  // Whole records only, so a cut one at the end is overwritten: 230 bytes hold (230 - 4) / 72 = 3
  // records, and the new one goes to 4 + 3 * 72 = 220.
  uint64_t records = size < link::kApiStatusHeaderSize
                         ? 0
                         : (size - link::kApiStatusHeaderSize) / link::kApiStatusRecordSize;
  if (id == 1) records = 0;  // a new or headless file starts again
  off_t at = static_cast<off_t>(link::kApiStatusHeaderSize + records * link::kApiStatusRecordSize);
  if (!pwrite_all(fd.get(),
                  build_received_record(id, priority, ::time(nullptr), kStatusNotHanded), at))
    return std::nullopt;
  std::string header;
  // The record goes in before the header. If the header write fails, the caller gets no id, but
  // the next call still counts the record and moves past its id.
  link::append_int<uint32_t>(header, id + 1);
  if (!pwrite_all(fd.get(), header, 0)) return std::nullopt;
  return id;
}

bool mark_received(uint32_t id, int priority) {
  smsgw::UniqueFd fd = open_status_file(O_RDWR);
  if (!fd) return false;
  auto first = first_id_of(fd.get());
  if (!first) return false;
  auto offset = link::api_status_record_offset(id, *first);
  struct stat st {};
  // The whole record must already be there, because a write beyond the end would lengthen the file
  // instead of failing.
  if (!offset || ::fstat(fd.get(), &st) != 0 ||
      static_cast<uint64_t>(st.st_size) < *offset + link::kApiStatusRecordSize)
    return false;  // no record for the id
  return pwrite_all(fd.get(), build_received_record(id, priority, ::time(nullptr)),
                    static_cast<off_t>(*offset));
}

std::optional<link::ApiStatusRecord> read_status(uint32_t id) {
  smsgw::UniqueFd fd = open_status_file(O_RDONLY);
  if (!fd) return std::nullopt;
  auto first = first_id_of(fd.get());
  if (!first) return std::nullopt;
  auto offset = link::api_status_record_offset(id, *first);
  if (!offset) return std::nullopt;
  std::string bytes;
  if (!pread_all(fd.get(), bytes, link::kApiStatusRecordSize, static_cast<off_t>(*offset)))
    return std::nullopt;
  auto record = link::parse_api_status_record(bytes);
  // The offset is worked out from the first id alone, so the id stored at that place must confirm
  // that the record belongs to the message asked for.
  if (!record || record->id != id) return std::nullopt;
  return *record;
}

bool set_status(uint32_t id, int status) {
  smsgw::UniqueFd fd = open_status_file(O_RDWR);
  if (!fd) return false;
  auto first = first_id_of(fd.get());
  if (!first) return false;
  auto offset = link::api_status_record_offset(id, *first);
  if (!offset) return false;
  std::tm local{};
  time_t now = ::time(nullptr);
  ::localtime_r(&now, &local);
  // The record is built anew rather than read and changed: its time becomes the present one, and
  // the priority set by mark_received() is not carried over.
  link::ApiStatusRecord r;
  r.id = id;
  r.status = status;
  r.time = link::record_time(local);
  auto bytes = link::build_api_status_record(r);
  return bytes && pwrite_all(fd.get(), *bytes, static_cast<off_t>(*offset));
}

}  // namespace apiservice
