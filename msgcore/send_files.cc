// Path checks, temporary names and whole-file I/O of the send path.
#include "msgcore/send_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace msgcore {
namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

}  // namespace

bool acceptable_job_path(std::string_view path) {
  if (path.empty() || path.size() > 255) return false;
  if (!path.starts_with("/tmp/") && !path.starts_with("/var/tmp/") &&
      !path.starts_with("/var/run/pending_jobs"))
    return false;
  if (path.find("..") != std::string_view::npos) return false;
  for (unsigned char c : path)
    if (c <= ' ' || c == 0x7f) return false;
  return path.back() != '/';
}

std::string fresh_temp_name() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 random(std::random_device{}() ^ static_cast<uint64_t>(::getpid()) << 32);
  std::string name = "/tmp/file";
  uint64_t bits = random();
  for (int i = 0; i < 6; ++i, bits >>= 6) name += kLetters[(bits & 63) % 62];
  return name;
}

bool move_file(std::string_view from, std::string_view to) {
  std::string src = smsgw::root_path(from), dst = smsgw::root_path(to);
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::rename(src.c_str(), dst.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  auto bytes = read_file_limited(from, static_cast<size_t>(st.st_size));
  if (!bytes || !overwrite_file(to, *bytes)) return false;
  ::unlink(src.c_str());
  return true;
}

std::optional<std::string> read_file_limited(std::string_view path, size_t max_bytes) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  std::string out(max_bytes, '\0');
  size_t got = 0;
  while (got < max_bytes) {
    ssize_t n = ::read(fd.get(), out.data() + got, max_bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  return out;
}

bool write_new_file(std::string_view path, std::string_view bytes) {
  std::string host = smsgw::root_path(path);
  smsgw::UniqueFd fd(::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return false;
  if (write_all(fd.get(), bytes)) return true;
  fd.reset();
  ::unlink(host.c_str());
  return false;
}

bool overwrite_file(std::string_view path, std::string_view bytes) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(path).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  return fd && write_all(fd.get(), bytes);
}

bool rewrite_in_place(std::string_view path, std::string_view bytes) {
  smsgw::UniqueFd fd(::open(smsgw::root_path(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                            0644));
  if (!fd) return false;
  if (::pwrite(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && st.st_size == static_cast<off_t>(bytes.size())) return true;
  return ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0;
}

long long regular_file_size(std::string_view path) {
  struct stat st {};
  if (::lstat(smsgw::root_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

void remove_path(std::string_view path) { ::unlink(smsgw::root_path(path).c_str()); }

}  // namespace msgcore
