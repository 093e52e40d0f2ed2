// A cache of key/value reads for the gets that the pages send by the dozen.
// Each read still costs one stat(): an entry is used only while the file's
// device, inode, size, modification and change times are those it was read
// with, and only when the file had not changed for a second before it was
// read (a later change within the same timestamp tick could otherwise go
// unseen). Every miss reads through cli_read_key_value.
#pragma once

#include <optional>
#include <string>

namespace confsh {

std::optional<std::string> cached_read_key_value(const std::string& path, const std::string& key);

}  // namespace confsh
