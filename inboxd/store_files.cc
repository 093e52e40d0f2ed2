// Whole-file writes and fresh listing files.
#include "inboxd/store_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"

namespace inboxd {

bool write_file_whole(std::string_view appliance_path, std::string_view bytes, bool durable) {
  return smsgw::replace_file(appliance_path, bytes, {.durable = durable}).has_value();
}

bool overwrite_in_place(std::string_view appliance_path, std::string_view bytes) {
  // Opened without O_TRUNC, so the old entries stay in place until the write replaces them and the
  // file is never emptied first.
  int fd = ::open(smsgw::root_path(appliance_path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure and skips the cut, which otherwise drops what a longer old
  // file had past the new end.
  bool ok = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
            ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  // close() stands first so that the descriptor is released even when the write failed; its own
  // error also makes the result false.
  return ::close(fd) == 0 && ok;
}

std::optional<std::string> read_file_whole(std::string_view appliance_path) {
  if (auto bytes = smsgw::read_file(appliance_path)) return std::move(*bytes);
  return std::nullopt;
}

std::optional<std::string> write_fresh_tmp_file(std::string_view bytes) {
  if (auto path = smsgw::write_unique_file("/var/tmp/storeXXXXXX", bytes)) return std::move(*path);
  return std::nullopt;
}

void remove_file(std::string_view appliance_path) { (void)smsgw::remove_file(appliance_path); }

}  // namespace inboxd
