// Whole-file writes and fresh listing files.
#include "inboxd/store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common-quillon/root_path.h"

namespace inboxd {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// mkstemp on the host template; the open descriptor, or -1.
int make_temp(std::string& host_template) { return ::mkstemp(host_template.data()); }

}  // namespace

bool write_file_whole(std::string_view appliance_path, std::string_view bytes, bool durable) {
  std::string target = smsgw::root_path(appliance_path);
  std::string temp = target + ".XXXXXX";
  int fd = make_temp(temp);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fchmod(fd, 0644) == 0 && (!durable || ::fsync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool overwrite_in_place(std::string_view appliance_path, std::string_view bytes) {
  int fd = ::open(smsgw::root_path(appliance_path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
            ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  return ::close(fd) == 0 && ok;
}

std::optional<std::string> read_file_whole(std::string_view appliance_path) {
  std::ifstream in(smsgw::root_path(appliance_path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<std::string> write_fresh_tmp_file(std::string_view bytes) {
  std::string host = smsgw::root_path("/var/tmp/storeXXXXXX");
  int fd = make_temp(host);
  if (fd < 0) return std::nullopt;
  bool ok = write_all(fd, bytes) && ::fchmod(fd, 0644) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(host.c_str());
    return std::nullopt;
  }
  return smsgw::strip_root(host);
}

void remove_file(std::string_view appliance_path) {
  ::unlink(smsgw::root_path(appliance_path).c_str());
}

}  // namespace inboxd
