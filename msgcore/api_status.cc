// API status records: updates, slave message ids, driver results.
#include "msgcore/api_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>

#include "cm/cli_common_api.h"
#include "common-quillon/appliance_files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace msgcore {

using namespace smsgw::link;

// Keeps the stored results of API messages up to date by writing fixed-size records in place.
// parse_driver_result splits a driver's text into id and status, and record_driver_result takes
// such a pair, stores it through update_api_status and notes the last sent id in the
// configuration. append_slave_message_ids adds the slaves' message ids to a file of their own and
// puts their index and count into the caller's record, which it does not store itself.
bool update_api_status(ApiStatusRecord record) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(kApiStatusPath).c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return false;
  // The four bytes right behind the file header are the base from which, together with the
  // record's id, the record's offset is worked out.
  uint32_t first = 0;
  if (::pread(fd.get(), &first, sizeof first, kApiStatusHeaderSize) != sizeof first) return false;
  auto offset = api_status_record_offset(record.id, first);
  if (!offset) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  // Only space the file already has is written: a record that would end beyond the file gives
  // false, so the file never grows here.
  if (*offset + kApiStatusRecordSize > static_cast<uint64_t>(st.st_size)) return false;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The time of this write replaces the one passed in. record is a copy, so the caller's stays as
  // it was.
  record.time = record_time(local);
  auto bytes = build_api_status_record(record);
  if (!bytes) {
    smsgw::diagnostic("debug: msgcore: API status of %u not written: %s\n", record.id,
                 bytes.error().c_str());
    return false;
  }
  return ::pwrite(fd.get(), bytes->data(), bytes->size(), static_cast<off_t>(*offset)) ==
         static_cast<ssize_t>(bytes->size());
}

bool append_slave_message_ids(uint32_t api_id, ApiStatusRecord& record) {
  auto text = smsgw::read_file(kSlaveIdInfoPath);
  if (!text || text->empty()) return false;
  auto slaves = parse_slave_id_info(*text);
  if (!slaves) {
    smsgw::diagnostic("debug: msgcore: %s: %s\n", kSlaveIdInfoPath, slaves.error().c_str());
    return false;
  }
  std::string path = smsgw::root_path(kSlaveMessageIdPath);
  smsgw::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return false;
  std::string header_bytes(kSlaveMessageIdHeaderSize, '\0');
  ssize_t got = ::pread(fd.get(), header_bytes.data(), header_bytes.size(), 0);
  // An empty or newly created file first gets a header of zero bytes, and the same bytes are
  // parsed below as if they had been read. A header cut short gives false.
  if (got == 0) {
    if (::pwrite(fd.get(), header_bytes.data(), header_bytes.size(), 0) !=
        static_cast<ssize_t>(header_bytes.size()))
      return false;
  } else if (got != static_cast<ssize_t>(header_bytes.size())) {
    return false;
  }
  SlaveMessageIdHeader header = *parse_slave_message_id_header(header_bytes);
  std::string records;
  for (const SlaveIds& slave : *slaves) {
    // A slave whose address is not IPv4 is reported but keeps its ids, recorded with a
    // value-initialized address.
    auto address = parse_ipv4(slave.address);
    if (!address)
      smsgw::diagnostic("debug: msgcore: slave address %s is not IPv4\n",
                   slave.address.c_str());
    for (uint32_t id : slave.ids)
      records += build_slave_message_id_record(
          {api_id, address ? *address : Ipv4Bytes{}, id});
  }
  uint32_t appended = static_cast<uint32_t>(records.size() / kSlaveMessageIdRecordSize);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  // Records go after the ones the header counts, so that a record left by
  // an append cut short is written over.
  off_t end = static_cast<off_t>(kSlaveMessageIdHeaderSize +
                                 static_cast<uint64_t>(header.appended) *
                                     kSlaveMessageIdRecordSize);
  // The records are written before the header that counts them. With 5 counted and 3 to add, they
  // take places 5 to 7, the caller's index becomes 5 and the header ends at 8.
  if (::pwrite(fd.get(), records.data(), records.size(), end) !=
      static_cast<ssize_t>(records.size()))
    return false;
  record.slave_ids_index = header.appended;
  // Only the count in the caller's record is capped; the header advances by all the records
  // written.
  record.slave_ids_count = static_cast<int>(std::min<uint32_t>(appended, kMaxSlaveIdRecordCount));
  header.appended += appended;
  std::string new_header = build_slave_message_id_header(header);
  return ::pwrite(fd.get(), new_header.data(), new_header.size(), 0) ==
         static_cast<ssize_t>(new_header.size());
}

void record_driver_result(uint32_t id, int status) {
  // A status of -1 leaves both files untouched.
  if (status == -1) return;
  ApiStatusRecord record;
  record.id = id;
  record.status = status;
  (void)update_api_status(record);
  // last-done is written for a sent message even when the status record could not be updated.
  if (status == api_status::kSent) {
    std::string value = std::to_string(id);
    if (!cli_write_key_value(kApiConfPath, "last-done", value.c_str()))
      smsgw::diagnostic("debug: msgcore: last-done not written to %s\n", kApiConfPath);
  }
}

bool parse_driver_result(std::string_view text, uint32_t& id, int& status) {
  if (!text.starts_with("api ")) return false;
  text.remove_prefix(4);
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view id_text = text.substr(0, blank), status_text = text.substr(blank + 1);
  // Trailing zero bytes and newlines go first, because the number must reach the very end of the
  // text: "3 4" is refused as a status.
  while (!status_text.empty() && (status_text.back() == '\0' || status_text.back() == '\n'))
    status_text.remove_suffix(1);
  // from_chars stores each number as soon as it parses, so id or status may have changed although
  // the result is false: "api 12 x" sets id to 12. A negative id is refused, a negative status
  // accepted.
  auto a = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  auto b = std::from_chars(status_text.data(), status_text.data() + status_text.size(), status);
  return a.ec == std::errc() && a.ptr == id_text.data() + id_text.size() && !id_text.empty() &&
         b.ec == std::errc() && b.ptr == status_text.data() + status_text.size() &&
         !status_text.empty();
}

}  // namespace msgcore
