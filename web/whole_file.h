// Whole-file reads and replacement by rename for the web side's small
// files (session table, entry page). A replaced file is either the old one
// or the new one, never half of each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

// The whole file at the appliance path; nothing when it cannot be read.
std::optional<std::string> read_whole_file(std::string_view appliance_path);

// Writes bytes to a fresh temporary file beside the target (or at the given
// scratch path) and renames it over the target. False, with the target
// untouched and the temporary file removed, on any failure.
bool replace_whole_file(std::string_view appliance_path, std::string_view bytes,
                        std::string_view scratch_path = {});

// Creates or truncates the file; false on failure.
bool truncate_file(std::string_view appliance_path);

}  // namespace web
