// Stat-validated cache of key/value reads.
#include "confsh/setting_cache.h"

#include <sys/stat.h>

#include <ctime>
#include <map>
#include <utility>

#include "cm/cli_common_api.h"
#include "common-quillon/root_path.h"

namespace confsh {

namespace {

// Remembers key lookups together with the stat result of the file they came from. A lookup stats
// the file, returns the stored value if the two states agree, and otherwise reads again and stores
// the answer only if the file has settled. The single map is keyed by path and key, so one file
// may have many entries.
struct Entry {
  struct stat st;
  std::optional<std::string> value;
};

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// True when the file's last change lies more than a second in the past.
bool settled(const struct stat& st) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  time_t last = st.st_mtim.tv_sec > st.st_ctim.tv_sec ? st.st_mtim.tv_sec : st.st_ctim.tv_sec;
  // Whole seconds are compared, so a difference of 2 is needed to prove more than one second: 10.9
  // to 12.0 is 1.1 seconds, but 10.9 to 11.0 also differs by 1.
  return now.tv_sec - last >= 2;
}

std::optional<std::string> read_through(const std::string& path, const std::string& key) {
  std::string out;
  if (cli_read_key_value(path.c_str(), key.c_str(), out) != 1) return std::nullopt;
  return out;
}

std::map<std::pair<std::string, std::string>, Entry>& cache_entries() {
  static std::map<std::pair<std::string, std::string>, Entry> cache;
  return cache;
}

}  // namespace

size_t setting_cache_entries() { return cache_entries().size(); }

std::optional<std::string> cached_read_key_value(const std::string& path, const std::string& key) {
  auto& cache = cache_entries();
  auto id = std::make_pair(path, key);
  struct stat st;
  if (::stat(smsgw::root_path(path).c_str(), &st) != 0) {
    cache.erase(id);
    return read_through(path, key);
  }
  auto it = cache.find(id);
  if (it != cache.end() && same_file_state(it->second.st, st)) return it->second.value;
  // The stat must come before this read. If the file changes in between, the entry holds the old
  // state and the next lookup reads again.
  std::optional<std::string> value = read_through(path, key);
  if (settled(st)) {
    if (cache.size() >= kSettingCacheLimit) cache.clear();
    // An absent value is stored too, so repeated gets of a missing key are also answered from the
    // cache.
    cache[id] = Entry{st, value};
  } else {
    cache.erase(id);
  }
  return value;
}

}  // namespace confsh
