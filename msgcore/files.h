// msgcore's view of the appliance's files (common-quillon/appliance_files.h),
// as optional values and flags for its callers. Paths are appliance paths.
// Writes replace the target only once they are complete, so a failed write
// leaves the old file as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgcore {

std::optional<std::string> read_whole_file(std::string_view appliance_path);
[[nodiscard]] bool write_file_atomically(std::string_view appliance_path, std::string_view bytes);
bool file_exists(std::string_view appliance_path);
void remove_file(std::string_view appliance_path);
// Copies src over dst (through a temporary file); false when src cannot be
// read or dst cannot be written.
bool copy_file(std::string_view src_appliance, std::string_view dst_appliance);
// The first line of a file without its newline; nothing when unreadable.
std::optional<std::string> read_first_line(std::string_view appliance_path);

}  // namespace msgcore
