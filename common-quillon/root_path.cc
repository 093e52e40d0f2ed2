// The one place that knows about SMSGW_ROOT.
#include "common-quillon/root_path.h"

#include <cstdlib>

namespace smsgw {
namespace {

// Holds the root directory in one static string, filled from the environment on first use, and
// puts it in front of paths or takes it off again. Trailing slashes go because the paths joined to
// it begin with one, so a root of "/" ends up empty and counts as none.
std::string read_root() {
  const char* env = std::getenv("SMSGW_ROOT");
  std::string root = env ? env : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string& root_storage() {
  static std::string root = read_root();
  return root;
}

bool starts_with_dir(std::string_view path, std::string_view dir) {
  // The slash test keeps whole names apart: for "/proc", "/proc/1" matches but "/processes" does
  // not.
  return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

const std::string& root_dir() { return root_storage(); }

bool has_root() { return !root_storage().empty(); }

std::string root_path(std::string_view appliance_path) {
  if (!has_root() || appliance_path.empty() || appliance_path.front() != '/' ||
      starts_with_dir(appliance_path, "/proc") || appliance_path == "/dev/null" ||
      starts_with_dir(appliance_path, root_storage()))
    return std::string(appliance_path);
  return root_storage() + std::string(appliance_path);
}

std::string strip_root(std::string_view path) {
  // With root "/tmp/r", "/tmp/r/etc/x" gives "/etc/x", and the root itself gives an empty text.
  if (has_root() && starts_with_dir(path, root_storage()))
    return std::string(path.substr(root_storage().size()));
  return std::string(path);
}

void reload_root_for_tests() { root_storage() = read_root(); }

}  // namespace smsgw
