// A cache of key/value reads for the gets that the pages send by the dozen.
// Each read still costs one stat(): an entry is used only while the file's
// device, inode, size, modification and change times are those it was read
// with, and only when the file had not changed for a second before it was
// read (a later change within the same timestamp tick could otherwise go
// unseen). Every miss reads through cli_read_key_value. Keys come from
// requests, so the cache holds at most kSettingCacheLimit entries and starts
// afresh when it is full.
#pragma once

#include <optional>
#include <string>

namespace confsh {

inline constexpr size_t kSettingCacheLimit = 512;

std::optional<std::string> cached_read_key_value(const std::string& path, const std::string& key);

// The number of entries held now.
size_t setting_cache_entries();

}  // namespace confsh
