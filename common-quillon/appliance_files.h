// The appliance's small files: whole-file read, atomic replace, append,
// remove and existence, each taking an appliance path ("/etc/..."; the root
// is put in front here, so a path that already carries it is fine too).
//
// Every operation goes through the process's current FileSystem: the POSIX
// one by default, or one a test puts in its place (see
// common-quillon/file_faults.h) to make a chosen write, rename or fsync
// fail. The operations' own logic (retrying short writes, removing a
// temporary file, restoring an append) is written once, here, over that
// seam.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "common-quillon/result.h"

namespace smsgw {

// The system calls the file operations are made of. Each takes host paths
// (the root already in front) and answers as the call of the same name
// does: -1 with errno set on failure.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int mkstemp(char* path_template) = 0;
  virtual ssize_t read(int fd, void* buf, size_t size) = 0;
  virtual ssize_t write(int fd, const void* buf, size_t size) = 0;
  virtual ssize_t pwrite(int fd, const void* buf, size_t size, off_t offset) = 0;
  virtual int fsync(int fd) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  virtual int ftruncate(int fd, off_t size) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
  virtual int stat(const char* path, struct stat* st) = 0;
};

// The system calls themselves.
class PosixFileSystem : public FileSystem {
 public:
  int open(const char* path, int flags, mode_t mode) override;
  int mkstemp(char* path_template) override;
  ssize_t read(int fd, void* buf, size_t size) override;
  ssize_t write(int fd, const void* buf, size_t size) override;
  ssize_t pwrite(int fd, const void* buf, size_t size, off_t offset) override;
  int fsync(int fd) override;
  int fchmod(int fd, mode_t mode) override;
  int fstat(int fd, struct stat* st) override;
  int ftruncate(int fd, off_t size) override;
  int close(int fd) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  int stat(const char* path, struct stat* st) override;
};

// The FileSystem every operation below uses; the POSIX one unless a
// ScopedFileSystem is alive.
FileSystem& file_system();

// Puts fs in place of the current FileSystem for its lifetime (tests);
// fs must outlive it. Not thread-safe, like the programs themselves.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// The whole file. Files that report no size (/proc) or grow while read
// are read to their end.
Result<std::string> read_file(std::string_view appliance_path);

struct ReplaceOptions {
  // Flush the new content to disk before it takes the target's place, for
  // files whose loss after a power cut would lose a message or a job.
  bool durable = false;
  // The new file's mode; nothing keeps the target's own mode (or, for a
  // new file, what the umask gives 0666).
  std::optional<mode_t> mode = 0644;
  // Where the temporary file is made: an appliance template ending in
  // "XXXXXX"; empty puts it beside the target (target + ".XXXXXX").
  std::string_view temp_template = {};
  // When the temporary file lies on another file system than the target
  // (rename answers EXDEV), write the bytes again beside the target and
  // rename them there; otherwise that is a failure.
  bool across_file_systems = false;
};

// Writes bytes to a temporary file and renames it over the target, so that
// a reader sees the old file or the new one, never a part. On failure the
// target is as it was and the temporary file is gone.
Status replace_file(std::string_view appliance_path, std::string_view bytes,
                    const ReplaceOptions& options = {});

// Adds bytes at the end of the file (made 0644 when missing). On failure
// the file is cut back to its old size, so that no part of bytes stays.
Status append_file(std::string_view appliance_path, std::string_view bytes, bool durable = false);

// Writes bytes over the start of the file (made 0644 when missing) and cuts
// it to their size, in place: for small fixed-size record files rewritten
// often, where a reader may see a mix of old and new entries but never a
// missing file. A file already of that size is not cut (a cut changes the
// file's inode even when it removes nothing). A symbolic link at the path
// is not followed (ELOOP).
Status overwrite_file(std::string_view appliance_path, std::string_view bytes);

// overwrite_file for a file rewritten on every request: the descriptor
// stays open between writes and the file's length is known, so that a
// rewrite is one positioned write (and a cut when it shrinks) instead of an
// open, a write, a stat and a close. Only for files this process alone
// writes and nobody replaces while it runs (derived files that are made
// anew at start); a failed write closes the descriptor, and the next one
// opens the path again.
class InPlaceFile {
 public:
  explicit InPlaceFile(std::string appliance_path) : path_(std::move(appliance_path)) {}
  ~InPlaceFile() { close(); }
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  Status write(std::string_view bytes);

 private:
  void close();
  std::string path_;
  int fd_ = -1;
  off_t length_ = 0;
};

// A new file at the path (mode 0644) holding bytes; refused (EEXIST) when
// anything is there already, a symbolic link included. On failure nothing
// is left behind.
Status create_file(std::string_view appliance_path, std::string_view bytes);

// A new file named from the template (its last six characters "XXXXXX"
// are replaced) holding bytes, made with mode; its appliance path. On
// failure nothing is left behind.
Result<std::string> write_unique_file(std::string_view appliance_template, std::string_view bytes,
                                      mode_t mode = 0644);

// Removes the file; a file that is not there is no error.
Status remove_file(std::string_view appliance_path);

// True when something (a file, a directory, ...) is at the path.
bool file_exists(std::string_view appliance_path);

}  // namespace smsgw
