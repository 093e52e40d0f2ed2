// A FileSystem for tests that makes exactly one chosen write, rename or
// fsync fail (SQLite's writes and syncs too, with a ScopedSqliteFaults), in the style of SQLite's fault loops: run a cycle once to
// count its steps, then once for every N, failing the Nth step, and check
// after each run that nothing was lost or half-written and that the failure
// was reported.
//
//   for (int n = 1;; ++n) {
//     smsgw::FaultInjectingFileSystem faults(n);
//     smsgw::ScopedFileSystem use(faults);
//     run_the_cycle();
//     if (!faults.fired()) break;   // n passed the cycle's last step
//     check_nothing_lost_or_torn();
//   }
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "common-quillon/appliance_files.h"

namespace smsgw {

class FaultInjectingFileSystem : public PosixFileSystem {
 public:
  enum Step : unsigned { kWrite = 1, kRename = 2, kFsync = 4, kAll = 7 };

  // Counts the calls of the chosen steps together, in the order they are
  // made, and fails the fail_at'th (1 is the first) with error, changing
  // nothing on disk for it. 0 fails none: the run only counts.
  explicit FaultInjectingFileSystem(int fail_at, unsigned steps = kAll, int error = EIO)
      : fail_at_(fail_at), steps_(steps), error_(error) {}

  ssize_t write(int fd, const void* buf, size_t size) override;
  ssize_t pwrite(int fd, const void* buf, size_t size, off_t offset) override;
  int rename(const char* from, const char* to) override;
  int fsync(int fd) override;

  // Counts a call of step on what (a path or a description); true when it
  // is the one to fail, with errno set.
  bool should_fail(Step step, std::string_view what = {});

  // The counted calls so far.
  int calls() const { return calls_; }
  // True once the chosen call has failed.
  bool fired() const { return fired_; }
  // The call that failed ("rename /var/x", "sqlite write /var/Jobs/..."),
  // empty until then.
  const std::string& failed_call() const { return failed_call_; }

 private:
  int fail_at_;
  unsigned steps_;
  int error_;
  int calls_ = 0;
  bool fired_ = false;
  std::string failed_call_;
};

// While alive, SQLite connections opened from then on write and sync their
// files (database, journal, write-ahead log) through a VFS that counts
// those calls in faults, as writes and fsyncs, and fails the chosen one
// with an I/O error. Made the default VFS for its lifetime; one at a time.
class ScopedSqliteFaults {
 public:
  explicit ScopedSqliteFaults(FaultInjectingFileSystem& faults);
  ~ScopedSqliteFaults();
  ScopedSqliteFaults(const ScopedSqliteFaults&) = delete;
  ScopedSqliteFaults& operator=(const ScopedSqliteFaults&) = delete;
};

}  // namespace smsgw
