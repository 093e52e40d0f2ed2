// File helpers over the appliance root.
#include "msgcore/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "common-quillon/root_path.h"

namespace msgcore {

// One read into a buffer sized from the file (reading on where the file
// has grown, or reports no size, as files of /proc do).
std::optional<std::string> read_whole_file(std::string_view appliance_path) {
  int fd = ::open(smsgw::root_path(appliance_path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  std::string out;
  out.resize(size + 1);
  size_t done = 0;
  for (;;) {
    if (done == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return out;
}

bool write_file_atomically(std::string_view appliance_path, std::string_view bytes) {
  std::string target = smsgw::root_path(appliance_path);
  std::string pattern = target + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size();
  ok = (::fchmod(fd, 0644) == 0) && ok;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(name.data(), target.c_str()) == 0) return true;
  ::unlink(name.data());
  return false;
}

bool file_exists(std::string_view appliance_path) {
  struct stat st;
  return ::stat(smsgw::root_path(appliance_path).c_str(), &st) == 0;
}

void remove_file(std::string_view appliance_path) {
  ::unlink(smsgw::root_path(appliance_path).c_str());
}

bool copy_file(std::string_view src_appliance, std::string_view dst_appliance) {
  auto bytes = read_whole_file(src_appliance);
  return bytes && write_file_atomically(dst_appliance, *bytes);
}

std::optional<std::string> read_first_line(std::string_view appliance_path) {
  std::ifstream in(smsgw::root_path(appliance_path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  return line;
}

int run_shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace msgcore
