// The file operations over the current FileSystem, and the POSIX one.
#include "common-quillon/appliance_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common-quillon/root_path.h"

namespace smsgw {

// Carries out whole-file operations as sequences of small steps on the current FileSystem, which
// is either the POSIX calls or a replacement installed for a scope. An operation puts the root in
// front of its path at the start, and error messages have it stripped again. The reason for a
// failure travels in errno from the failing step to failed(), so clean-up in between has to
// preserve errno, as close_after and discard do. Temporary files are filled and closed by
// fill_temp before they are renamed or handed out.
int PosixFileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// The chosen name is written back into path_template, and O_CLOEXEC keeps the descriptor from
// being inherited by programs started later.
int PosixFileSystem::mkstemp(char* path_template) { return ::mkostemp(path_template, O_CLOEXEC); }
ssize_t PosixFileSystem::read(int fd, void* buf, size_t size) { return ::read(fd, buf, size); }
ssize_t PosixFileSystem::write(int fd, const void* buf, size_t size) { return ::write(fd, buf, size); }
ssize_t PosixFileSystem::pwrite(int fd, const void* buf, size_t size, off_t offset) {
  return ::pwrite(fd, buf, size, offset);
}
int PosixFileSystem::fsync(int fd) { return ::fsync(fd); }
int PosixFileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int PosixFileSystem::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int PosixFileSystem::ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int PosixFileSystem::close(int fd) { return ::close(fd); }
int PosixFileSystem::rename(const char* from, const char* to) { return ::rename(from, to); }
int PosixFileSystem::unlink(const char* path) { return ::unlink(path); }
int PosixFileSystem::stat(const char* path, struct stat* st) { return ::stat(path, st); }

namespace {

// Null stands for the POSIX file system, so nothing has to be set up before the first operation.
FileSystem* current = nullptr;

PosixFileSystem& posix() {
  static PosixFileSystem fs;
  return fs;
}

// A failure of the step just taken on host_path, with its errno.
template <class T = void>
Result<T> failed(const char* step, const std::string& host_path) {
  // errno is copied first, because building the message may change it.
  int code = errno;
  return Result<T>::fail(std::string(step) + " " + strip_root(host_path) + ": " + std::strerror(code),
                         code);
}

// Writes all of bytes, retrying short and interrupted writes; false with
// errno set.
bool write_all(FileSystem& fs, int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = fs.write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Zero bytes taken from a non-empty buffer would make this loop run forever, and write sets no
    // errno for it, so it becomes EIO.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Closes fd; a failed close keeps the errno of an earlier failure.
bool close_after(FileSystem& fs, int fd, bool ok) {
  int saved = errno;
  bool closed = fs.close(fd) == 0;
  if (!ok) errno = saved;
  return ok && closed;
}

mode_t mode_for(FileSystem& fs, const std::string& target, const ReplaceOptions& options) {
  if (options.mode) return *options.mode;
  struct stat st;
  // The mask drops the file-type bits of st_mode and keeps the permission, set-id and sticky bits.
  if (fs.stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  // The umask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 a new file gets 0666 & ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Fills the open temporary file and closes it; the failed step's name, or
// nullptr when every step worked.
const char* fill_temp(FileSystem& fs, int fd, std::string_view bytes, mode_t mode, bool durable) {
  const char* step = nullptr;
  // The chain stops at the first failing step. The chmod is needed because mkstemp creates the
  // file as 0600, and it comes before fsync so that the mode is flushed too.
  if (!write_all(fs, fd, bytes)) step = "write";
  else if (fs.fchmod(fd, mode) != 0) step = "chmod";
  else if (durable && fs.fsync(fd) != 0) step = "fsync";
  // The descriptor is closed even after a failure, but a failed close is named only when no
  // earlier step failed.
  if (!close_after(fs, fd, step == nullptr) && !step) step = "close";
  return step;
}

// Removes the temporary file without losing the errno that made it go.
void discard(FileSystem& fs, const std::string& path) {
  int saved = errno;
  fs.unlink(path.c_str());
  errno = saved;
}

}  // namespace

FileSystem& file_system() { return current ? *current : posix(); }

// Each scope remembers the one it replaced, so nested scopes must end in reverse order of their
// creation.
ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(current) { current = &fs; }
ScopedFileSystem::~ScopedFileSystem() { current = previous_; }

// One read into a buffer sized from the file, reading on where the file has
// grown or reports no size.
Result<std::string> read_file(std::string_view appliance_path) {
  FileSystem& fs = file_system();
  std::string path = root_path(appliance_path);
  int fd = fs.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return failed<std::string>("open", path);
  struct stat st {};
  // The reported size is only a first guess. A 100-byte file gets a 101-byte buffer, so the read
  // that finds the end still has room; a reported size of 0 starts at 1 byte and doubles.
  size_t size = fs.fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  std::string out(size + 1, '\0');
  size_t done = 0;
  for (;;) {
    // A read into no space returns 0 and would be taken for the end of the file, so the buffer
    // grows first.
    if (done == out.size()) out.resize(out.size() * 2);
    ssize_t n = fs.read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close_after(fs, fd, false);
      return failed<std::string>("read", path);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  fs.close(fd);
  out.resize(done);
  return Result<std::string>::ok(std::move(out));
}

Status replace_file(std::string_view appliance_path, std::string_view bytes,
                    const ReplaceOptions& options) {
  FileSystem& fs = file_system();
  std::string target = root_path(appliance_path);
  std::string temp =
      options.temp_template.empty() ? target + ".XXXXXX" : root_path(options.temp_template);
  // mkstemp fills in the X's within temp, so from here on temp names the real file.
  int fd = fs.mkstemp(temp.data());
  if (fd < 0) return failed("create a temporary file for", target);
  // Without a mode in the options this looks at the target, so it has to run before the rename
  // replaces it.
  mode_t mode = mode_for(fs, target, options);
  if (const char* step = fill_temp(fs, fd, bytes, mode, options.durable)) {
    discard(fs, temp);
    return failed(step, temp);
  }
  if (fs.rename(temp.c_str(), target.c_str()) != 0) {
    discard(fs, temp);
    // This test relies on discard having restored the errno of the rename.
    if (errno == EXDEV && options.across_file_systems && !options.temp_template.empty()) {
      ReplaceOptions beside = options;
      beside.mode = mode;
      // Clearing the template puts the second temporary file beside the target and makes the
      // condition above false, so the retry happens at most once.
      beside.temp_template = {};
      return replace_file(appliance_path, bytes, beside);
    }
    return failed("rename to", target);
  }
  return Status::ok();
}

Status append_file(std::string_view appliance_path, std::string_view bytes, bool durable) {
  FileSystem& fs = file_system();
  std::string path = root_path(appliance_path);
  int fd = fs.open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return failed("open", path);
  struct stat st {};
  // The old size must be known before the first byte is written, since it is what a failed append
  // is cut back to.
  if (fs.fstat(fd, &st) != 0) {
    close_after(fs, fd, false);
    return failed("stat", path);
  }
  const char* step = nullptr;
  if (!write_all(fs, fd, bytes)) step = "write";
  else if (durable && fs.fsync(fd) != 0) step = "fsync";
  if (step) {
    int saved = errno;
    // If 30 of 50 bytes reached a 100-byte file, this cuts it from 130 back to 100. errno is kept
    // around it so that the write or fsync is reported.
    fs.ftruncate(fd, st.st_size);
    errno = saved;
  }
  if (!close_after(fs, fd, step == nullptr) && !step) step = "close";
  if (step) return failed(step, path);
  return Status::ok();
}

Status overwrite_file(std::string_view appliance_path, std::string_view bytes) {
  FileSystem& fs = file_system();
  std::string path = root_path(appliance_path);
  // There is no O_TRUNC, so a reader does not find the file emptied before the new bytes arrive;
  // surplus old bytes are cut after the write.
  int fd = fs.open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return failed("open", path);
  const char* step = nullptr;
  struct stat st {};
  if (!write_all(fs, fd, bytes)) step = "write";
  else if (fs.fstat(fd, &st) != 0) step = "stat";
  else if (st.st_size != static_cast<off_t>(bytes.size()) &&
           fs.ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    step = "truncate";
  if (!close_after(fs, fd, step == nullptr) && !step) step = "close";
  if (step) return failed(step, path);
  return Status::ok();
}

Status InPlaceFile::write(std::string_view bytes) {
  FileSystem& fs = file_system();
  if (fd_ < 0) {
    std::string path = root_path(path_);
    fd_ = fs.open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return failed("open", path);
    struct stat st {};
    if (fs.fstat(fd_, &st) != 0) {
      Status why = failed("stat", path);
      close();
      return why;
    }
    // Starting from the length found on disk lets the first write also cut a longer file left from
    // before.
    length_ = st.st_size;
  }
  const char* step = nullptr;
  for (size_t done = 0; done < bytes.size() && !step;) {
    // The explicit offset makes every rewrite start at byte 0, wherever the descriptor's own
    // position is.
    ssize_t n = fs.pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      step = "write";
    } else {
      done += static_cast<size_t>(n);
    }
  }
  off_t length = static_cast<off_t>(bytes.size());
  if (!step && length_ > length && fs.ftruncate(fd_, length) != 0) step = "truncate";
  if (step) {
    Status why = failed(step, root_path(path_));
    // After a failure the length on disk is uncertain, so the descriptor is dropped and the next
    // write measures the file again.
    close();
    return why;
  }
  length_ = length;
  return Status::ok();
}

void InPlaceFile::close() {
  // A failed write may already have closed the file, so the destructor's call must be harmless
  // then.
  if (fd_ < 0) return;
  int saved = errno;
  file_system().close(fd_);
  errno = saved;
  fd_ = -1;
}

Status create_file(std::string_view appliance_path, std::string_view bytes) {
  FileSystem& fs = file_system();
  std::string path = root_path(appliance_path);
  int fd = fs.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return failed("create", path);
  bool written = write_all(fs, fd, bytes);
  if (!close_after(fs, fd, written)) {
    // This point is reached only after O_EXCL has let this call create the file, so a file that
    // was there before is not removed.
    discard(fs, path);
    return failed(written ? "close" : "write", path);
  }
  return Status::ok();
}

Result<std::string> write_unique_file(std::string_view appliance_template, std::string_view bytes,
                                      mode_t mode) {
  FileSystem& fs = file_system();
  std::string path = root_path(appliance_template);
  int fd = fs.mkstemp(path.data());
  if (fd < 0) return failed<std::string>("create", path);
  if (const char* step = fill_temp(fs, fd, bytes, mode, false)) {
    discard(fs, path);
    return failed<std::string>(step, path);
  }
  // path now holds the generated name; the root is taken off so that the result can be passed to
  // the other operations.
  return Result<std::string>::ok(strip_root(path));
}

Status remove_file(std::string_view appliance_path) {
  std::string path = root_path(appliance_path);
  if (file_system().unlink(path.c_str()) != 0 && errno != ENOENT) return failed("remove", path);
  return Status::ok();
}

bool file_exists(std::string_view appliance_path) {
  struct stat st;
  // stat follows symbolic links, so a dangling link counts as absent here although create_file
  // refuses its path.
  return file_system().stat(root_path(appliance_path).c_str(), &st) == 0;
}

}  // namespace smsgw
