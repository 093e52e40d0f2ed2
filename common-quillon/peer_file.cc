// Reading files named by peers.
#include "common-quillon/peer_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"

namespace smsgw {
namespace {

Result<std::string> refused(std::string why, int code = 0) {
  if (code) why += std::string(": ") + std::strerror(code);
  return Result<std::string>::fail(std::move(why), code);
}

}  // namespace

Result<std::string> read_peer_file(std::string_view appliance_path, size_t max_bytes) {
  FileSystem& fs = file_system();
  std::string path = root_path(appliance_path);
  int fd = fs.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) {
    int code = errno;
    if (code == ELOOP) return Result<std::string>::fail("a symbolic link, not followed", code);
    return refused("cannot open", code);
  }
  struct stat st {};
  if (fs.fstat(fd, &st) != 0) {
    int code = errno;
    fs.close(fd);
    return refused("cannot stat", code);
  }
  if (!S_ISREG(st.st_mode)) {
    fs.close(fd);
    return refused("not a regular file");
  }
  // One byte more than the bound tells a file that is too large from one
  // that fills it exactly, even when the file grows while it is read.
  std::string out(max_bytes + 1, '\0');
  size_t done = 0;
  while (done < out.size()) {
    size_t asked = out.size() - done;
    ssize_t n = fs.read(fd, out.data() + done, asked);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      fs.close(fd);
      return refused("cannot read", code);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
    // A plain file reads short only at its end: once the length it had at
    // the open is read, a short read needs no further call to see the end.
    if (static_cast<size_t>(n) < asked && done >= static_cast<size_t>(st.st_size)) break;
  }
  fs.close(fd);
  if (done > max_bytes) return refused("larger than " + std::to_string(max_bytes) + " bytes");
  out.resize(done);
  return Result<std::string>::ok(std::move(out));
}

}  // namespace smsgw
