// Counting the steps and failing the chosen one.
#include "common-quillon/file_faults.h"

#include "common-quillon/root_path.h"

namespace smsgw {

// Each overridden call asks should_fail first and reaches PosixFileSystem only on false, so a
// failed call does nothing on disk. The chosen steps share one counter; steps outside the mask are
// not counted.
bool FaultInjectingFileSystem::should_fail(Step step, std::string_view what) {
  if ((steps_ & step) == 0) return false;
  // With fail_at 3, calls 1 and 2 pass, the third fails and later ones pass again.
  if (++calls_ != fail_at_) return false;
  fired_ = true;
  failed_call_ = step == kWrite ? "write" : step == kRename ? "rename" : "fsync";
  if (!what.empty()) failed_call_.append(" ").append(what);
  // Set last, because building the text above may change errno.
  errno = error_;
  return true;
}

ssize_t FaultInjectingFileSystem::write(int fd, const void* buf, size_t size) {
  if (should_fail(kWrite)) return -1;
  return PosixFileSystem::write(fd, buf, size);
}

ssize_t FaultInjectingFileSystem::pwrite(int fd, const void* buf, size_t size, off_t offset) {
  if (should_fail(kWrite)) return -1;
  return PosixFileSystem::pwrite(fd, buf, size, offset);
}

int FaultInjectingFileSystem::rename(const char* from, const char* to) {
  if (should_fail(kRename, strip_root(to))) return -1;
  return PosixFileSystem::rename(from, to);
}

int FaultInjectingFileSystem::fsync(int fd) {
  if (should_fail(kFsync)) return -1;
  return PosixFileSystem::fsync(fd);
}

}  // namespace smsgw
