// msgcore's file helpers over the shared file module.
#include "msgcore/files.h"

#include "common-quillon/appliance_files.h"

namespace msgcore {

// Wraps the shared file module so that callers get an optional or a flag instead of its result
// type. The other reads and the copy are built on the whole-file read, so they hold the complete
// file in memory.
std::optional<std::string> read_whole_file(std::string_view appliance_path) {
  if (auto bytes = smsgw::read_file(appliance_path)) return std::move(*bytes);
  return std::nullopt;
}

bool write_file_atomically(std::string_view appliance_path, std::string_view bytes) {
  return smsgw::replace_file(appliance_path, bytes).has_value();
}

bool file_exists(std::string_view appliance_path) { return smsgw::file_exists(appliance_path); }

void remove_file(std::string_view appliance_path) { (void)smsgw::remove_file(appliance_path); }

bool copy_file(std::string_view src_appliance, std::string_view dst_appliance) {
  auto bytes = read_whole_file(src_appliance);
  return bytes && write_file_atomically(dst_appliance, *bytes);
}

std::optional<std::string> read_first_line(std::string_view appliance_path) {
  auto bytes = read_whole_file(appliance_path);
  if (!bytes) return std::nullopt;
  // Without a newline find returns npos, the minimum is the full size, and the whole text is the
  // line.
  bytes->resize(std::min(bytes->size(), bytes->find('\n')));
  return bytes;
}

}  // namespace msgcore
