// File operations of the configuration manager that the shared
// configuration library does not offer: whole-value files, copies and moves
// without a shell, and the allowed-networks list. Paths are appliance paths;
// the root is put in front here. The list operations are pure functions over
// the file's text, apart from the small I/O wrappers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace confsh {

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::string& path);

// The first line without its newline, cut to max_chars; nothing when the
// file is missing or empty.
std::optional<std::string> read_first_line(const std::string& path, size_t max_chars);

// Writes content to a temporary file named after tmp_path (in its
// directory) and renames it over target. False on failure (the target then
// keeps its old content and the temporary file is gone).
bool replace_file_via(const std::string& tmp_path, const std::string& target,
                      std::string_view content);

// Rewrites the file whole through a temporary file beside it.
bool write_whole_file(const std::string& path, std::string_view content);

bool file_exists(const std::string& path);
bool copy_file(const std::string& from, const std::string& to);

// rename(), or a copy and delete when the two lie on different file systems.
bool move_file(const std::string& from, const std::string& to);

// Lines of the text without their newlines; stops at the first empty line
// when stop_at_empty is set.
std::vector<std::string> split_lines(std::string_view text, bool stop_at_empty = false);
std::string join_lines(const std::vector<std::string>& lines);

// The allowed-networks list: lines "network netmask".
struct AllowedNetworksChange {
  bool ok = false;           // false: "Network already exists"
  bool old_found = true;     // false: the entry to edit is not listed
  std::string content;       // the new file content when ok
};

// Adds net/mask: refused when a line begins with the same network and
// netmask, or when a single host lies in a listed /24; drops the single-host
// lines the new network covers, then appends the line.
AllowedNetworksChange add_allowed_network(std::string_view content, const std::string& net,
                                          const std::string& mask);

// Replaces the line that begins with the old entry, after the same checks
// against the other lines.
AllowedNetworksChange edit_allowed_network(std::string_view content, const std::string& old_net,
                                           const std::string& old_mask, const std::string& net,
                                           const std::string& mask);

// Removes every line that begins with "net mask".
std::string remove_allowed_network(std::string_view content, const std::string& net,
                                   const std::string& mask);

// Dotted IPv4 text to a number; nothing when it is not four numbers 0..255.
std::optional<uint32_t> parse_ipv4(std::string_view text);
std::string format_ipv4(uint32_t address);

}  // namespace confsh
