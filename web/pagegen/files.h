// The few file operations the tags need, on appliance paths, through the
// appliance's file module: whole-file reads, existence, removal, small
// run-time files, and the lines of a text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagegen {

// The whole file, or nothing when it cannot be read; cut at `limit` bytes.
std::optional<std::string> read_file(std::string_view appliance_path,
                                     size_t limit = 64u << 20);
bool file_exists(std::string_view appliance_path);
void remove_file(std::string_view appliance_path);
// Creates or replaces a small run-time file (trace and marker files).
void write_file(std::string_view appliance_path, std::string_view bytes);

// Lines without their newline; a last line without newline counts.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace pagegen
