// Whole-file reads and small run-time files below the root.
#include "web/pagegen/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace pagegen {

std::optional<std::string> read_file(std::string_view appliance_path, size_t limit) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(appliance_path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  std::string out;
  size_t want = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 4096;
  out.resize(want < limit ? want : limit);
  size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() >= limit) break;
      out.resize(out.size() * 2 < limit ? out.size() * 2 : limit);
    }
    ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out.resize(have);
  return out;
}

bool file_exists(std::string_view appliance_path) {
  return ::access(smsgw::root_path(appliance_path).c_str(), F_OK) == 0;
}

void remove_file(std::string_view appliance_path) {
  (void)::unlink(smsgw::root_path(appliance_path).c_str());
}

void write_file(std::string_view appliance_path, std::string_view bytes) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(appliance_path).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace pagegen
