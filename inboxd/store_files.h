// The small files of the stores: whole-file rewrites through a temporary
// file and rename (counts files, forward file), and the fresh listing files
// under /var/tmp that the page generator reads and deletes. Paths are
// appliance paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace inboxd {

// Writes bytes to a temporary file beside the target (synced first when
// durable) and renames it over the target, so that a reader sees the old
// file or the new one, never half. False (target unchanged) on failure.
bool write_file_whole(std::string_view appliance_path, std::string_view bytes,
                      bool durable = false);

// Writes bytes over the start of a fixed-size record file with one write
// (created when missing, cut to that size), so that its entries change in
// place without a new file per update. False on failure.
bool overwrite_in_place(std::string_view appliance_path, std::string_view bytes);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file_whole(std::string_view appliance_path);

// A fresh file /var/tmp/<unique name> holding bytes, readable by all; its
// appliance path, or nothing on failure (nothing is left behind then).
std::optional<std::string> write_fresh_tmp_file(std::string_view bytes);

// Removes the file at the appliance path; a missing file is no error.
void remove_file(std::string_view appliance_path);

}  // namespace inboxd
