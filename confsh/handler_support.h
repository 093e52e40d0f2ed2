// Small helpers shared by the handler files: word access, the fixed reply
// texts and key/value access with std::string results.
#pragma once

#include <optional>
#include <string>

#include "cm/cli_common_api.h"
#include "confsh/grammar.h"
#include "confsh/setting_cache.h"

namespace confsh {

inline constexpr const char* kSuccess = "SUCCESS";
inline constexpr const char* kError = "ERROR";
inline constexpr const char* kChecked = "checked";

// Word i, or the empty text when the request is shorter.
inline const std::string& word(const Words& w, size_t i) {
  static const std::string empty;
  return i < w.size() ? w[i] : empty;
}

inline bool verb_is(const Words& w, const char* verb) { return !w.empty() && w[0] == verb; }

// The value of key, through the stat-validated cache of key/value reads.
inline std::optional<std::string> read_kv(const std::string& path, const std::string& key) {
  return cached_read_key_value(path, key);
}

inline bool write_kv(const std::string& path, const std::string& key, const std::string& value) {
  return cli_write_key_value(path.c_str(), key.c_str(), value.c_str()) == 1;
}

// "NULL" stands for no value.
inline std::string null_to_empty(const std::string& v) { return v == "NULL" ? std::string() : v; }

// "checked" when value is "enable", else the empty text.
inline std::string checked_if_enabled(const std::optional<std::string>& v) {
  return v && *v == "enable" ? kChecked : "";
}

// A number read as atoi would: leading digits, 0 when there are none.
int atoi_word(const std::string& w);

// The init-string file of modem index i (from 0).
std::string initstrings_path(int index);

}  // namespace confsh
