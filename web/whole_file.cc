// Whole-file reads and replacement by rename.
#include "web/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace web {

namespace {

// Reads whole files and replaces them by writing a temporary file and renaming it, so that whoever
// opens the target finds the old bytes or the new, not a mixture. The three public functions take
// appliance paths and map them with root_path. write_all serves the replacement: it carries on
// after a short write or a signal and fails on a write of zero bytes.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> read_whole_file(std::string_view appliance_path) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(appliance_path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string out;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // What was read so far is dropped; an empty file gives an empty string, not nullopt.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

bool replace_whole_file(std::string_view appliance_path, std::string_view bytes,
                        std::string_view scratch_path) {
  std::string target = smsgw::root_path(appliance_path);
  std::string temp;
  smsgw::UniqueFd fd;
  if (scratch_path.empty()) {
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);  // with the NUL
    fd.reset(::mkstemp(name.data()));
    temp = name.data();
  } else {
    // rename works only within one file system, so the scratch file must lie on the target's.
    temp = smsgw::root_path(scratch_path);
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  }
  if (!fd) return false;
  ::fchmod(fd.get(), 0644);
  bool ok = write_all(fd.get(), bytes);
  // close can report a late write error, so it comes before the rename; release keeps fd from
  // closing it again.
  if (::close(fd.release()) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

bool truncate_file(std::string_view appliance_path) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(appliance_path).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  return fd.valid();
}

}  // namespace web
