// Path checks and temporary names of the send path; its whole-file I/O over
// the shared file module (common-quillon/appliance_files.h), so that a test's
// FileSystem reaches every read, write, rename and removal of it.
#include "msgcore/send_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "common-quillon/appliance_files.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/peer_file.h"
#include "common-quillon/root_path.h"

namespace msgcore {

bool acceptable_job_path(std::string_view path) {
  if (path.empty() || path.size() > 255) return false;
  // The places of job files are the link's rule; msgcore's deferred
  // broadcasts also lie in /var/run/pending_jobs*.
  bool deferred_broadcast =
      path.starts_with("/var/run/pending_jobs") && path.find("..") == std::string_view::npos;
  if (!smsgw::link::is_job_file_path(path) && !deferred_broadcast) return false;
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
  long long size = regular_file_size(from);
  if (size < 0) return false;
  std::string src = smsgw::root_path(from), dst = smsgw::root_path(to);
  if (smsgw::file_system().rename(src.c_str(), dst.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  auto bytes = smsgw::read_peer_file(from, static_cast<size_t>(size));
  if (!bytes || !smsgw::overwrite_file(to, *bytes)) return false;
  remove_path(from);
  return true;
}

std::optional<std::string> read_file_limited(std::string_view path, size_t max_bytes) {
  if (auto bytes = smsgw::read_peer_file(path, max_bytes)) return std::move(*bytes);
  return std::nullopt;
}

bool write_new_file(std::string_view path, std::string_view bytes) {
  return smsgw::create_file(path, bytes).has_value();
}

bool overwrite_file(std::string_view path, std::string_view bytes) {
  return smsgw::overwrite_file(path, bytes).has_value();
}

long long regular_file_size(std::string_view path) {
  smsgw::FileSystem& fs = smsgw::file_system();
  // O_PATH: the link itself when the path names one, and no wait on a FIFO.
  int fd = fs.open(smsgw::root_path(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat st {};
  bool regular = fs.fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  fs.close(fd);
  return regular ? st.st_size : -1;
}

void remove_path(std::string_view path) { (void)smsgw::remove_file(path); }

}  // namespace msgcore
