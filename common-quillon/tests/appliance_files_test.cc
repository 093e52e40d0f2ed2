// The appliance's files: each operation over a test root, and the fault
// loops that fail every write, rename and fsync of a replace and an append
// in turn.
#include "common-quillon/appliance_files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common-quillon/file_faults.h"
#include "common-quillon/peer_file.h"
#include "common-quillon/root_path.h"
#include "common-quillon/tests/temp_root.h"

namespace {

// Runs the whole-file operations on appliance paths such as /etc/f, and puts root_ in front where
// a test goes to the kernel itself. Fault tests install a file system with ScopedFileSystem, run
// an operation, then check its status, the file's bytes and the names left in /etc. The looping
// tests raise the number of the failing step from 1 until a run ends with no fault fired, so they
// need no step count in advance. etc_names() and mode_of() call the kernel directly, so an
// installed file system doesn't affect them.
class ApplianceFiles : public smsgw::testing_support::TempRoot {
 protected:
  ApplianceFiles() : TempRoot({"/etc"}) {}

  // The names in the test root's /etc, sorted.
  std::vector<std::string> etc_names() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir((root_ + "/etc").c_str());
    // Names with a leading dot are left out, which drops "." and ".." and any hidden file with
    // them.
    while (dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(dir);
    // readdir() promises no order; sorting lets a test compare the result with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  mode_t mode_of(const std::string& appliance_path) const {
    // Zeroed, so that a failed stat() reads as mode 0, which is none of the modes the tests
    // expect.
    struct stat st {};
    ::stat(smsgw::root_path(appliance_path).c_str(), &st);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
    // becomes 0644.
    return st.st_mode & 07777;
  }

};

// A write that takes at most three bytes a call, so that a failure can fall
// in the middle of a file's bytes.
class ShortWrites : public smsgw::FaultInjectingFileSystem {
 public:
  using FaultInjectingFileSystem::FaultInjectingFileSystem;
  // Each shortened call goes through the base class, so it counts as a step of its own. A caller
  // with 20 bytes has to come back seven times, and a fault can strike between any two of those
  // calls.
  ssize_t write(int fd, const void* buf, size_t size) override {
    return FaultInjectingFileSystem::write(fd, buf, std::min<size_t>(size, 3));
  }
  // The same limit for writes at an offset. The offset is passed on as given, so the caller must
  // advance it by the count returned.
  ssize_t pwrite(int fd, const void* buf, size_t size, off_t offset) override {
    return FaultInjectingFileSystem::pwrite(fd, buf, std::min<size_t>(size, 3), offset);
  }
};

// A read that gives at most three bytes a call.
class ShortReads : public smsgw::PosixFileSystem {
 public:
  // Ten bytes arrive as 3, 3, 3 and 1, so a reader that stops at the first short count loses the
  // rest.
  ssize_t read(int fd, void* buf, size_t size) override {
    return PosixFileSystem::read(fd, buf, std::min<size_t>(size, 3));
  }
};

TEST_F(ApplianceFiles, ReadsWholeFilesAndReportsMissingOnes) {
  // The length is given because the literal holds a NUL: 3 + 1 + 3 + 1 + 5 = 13 bytes. Built
  // without it, the string would end after "one".
  const std::string bytes("one\0two\nthree", 13);
  ASSERT_TRUE(smsgw::replace_file("/etc/f", bytes));
  auto read = smsgw::read_file("/etc/f");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, bytes);
  // A path that already carries the root names the same file.
  EXPECT_EQ(smsgw::read_file(root_ + "/etc/f").value(), bytes);
  // Files of /proc report no size and are read to their end all the same.
  auto status = smsgw::read_file("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Pid:"), std::string::npos);

  auto missing = smsgw::read_file("/etc/missing");
  ASSERT_FALSE(missing);
  // The errno travels beside the message, so callers can tell a missing file from other failures
  // without parsing text.
  EXPECT_EQ(missing.error_code(), ENOENT);
  EXPECT_NE(missing.error().find("/etc/missing"), std::string::npos);
  EXPECT_EQ(missing.error().find(root_), std::string::npos) << "errors name appliance paths";
  EXPECT_FALSE(smsgw::read_file("/etc")) << "a directory is no file";
}

TEST_F(ApplianceFiles, ReplaceSetsTheModeAskedForOrKeepsTheTargets) {
  // With no options given, a new file gets 0644.
  ASSERT_TRUE(smsgw::replace_file("/etc/plain", "a"));
  EXPECT_EQ(mode_of("/etc/plain"), 0644u);
  ASSERT_TRUE(smsgw::replace_file("/etc/plain", "b", {.durable = true, .mode = 0600}));
  EXPECT_EQ(mode_of("/etc/plain"), 0600u);
  // An empty mode means the target's own. The replace puts a new file in the target's place, so
  // the 0600 set above has to be carried over to it.
  ASSERT_TRUE(smsgw::replace_file("/etc/plain", "c", {.mode = std::nullopt}));
  EXPECT_EQ(mode_of("/etc/plain"), 0600u);
  EXPECT_EQ(smsgw::read_file("/etc/plain").value(), "c");
  EXPECT_EQ(etc_names(), std::vector<std::string>{"plain"}) << "no temporary file stays";

  EXPECT_FALSE(smsgw::replace_file("/nodir/f", "x")) << "a missing directory is reported";
}

TEST_F(ApplianceFiles, ATemporaryFileElsewhereNeedsItsDirectoryAndLeavesNothingThere) {
  ASSERT_TRUE(smsgw::replace_file("/etc/f", "old"));
  // The template is an appliance path too: it resolves to root_ + "/tmp", which doesn't exist
  // until the mkdir() below.
  const smsgw::ReplaceOptions via_tmp{.temp_template = "/tmp/new-XXXXXX"};
  smsgw::Status without_tmp = smsgw::replace_file("/etc/f", "new", via_tmp);
  EXPECT_EQ(without_tmp.error_code(), ENOENT);
  EXPECT_EQ(smsgw::read_file("/etc/f").value(), "old");

  ::mkdir((root_ + "/tmp").c_str(), 0755);
  ASSERT_TRUE(smsgw::replace_file("/etc/f", "new", via_tmp));
  EXPECT_EQ(smsgw::read_file("/etc/f").value(), "new");
  // rmdir() removes only an empty directory, so its success proves that nothing was left there.
  EXPECT_EQ(::rmdir((root_ + "/tmp").c_str()), 0) << "the temporary file is gone";
}

// Every write, fsync and rename of a durable replace fails in turn; after
// each the target holds its old bytes, no temporary file is left and the
// failure is reported with its errno.
TEST_F(ApplianceFiles, AFailedStepOfAReplaceLeavesTheOldFileWhole) {
  const std::string old_bytes = "old content\n";
  // At three bytes a write this takes seven writes, so faults can fall after 3, 6 and so on up to
  // 18 bytes.
  const std::string new_bytes(20, 'n');
  ASSERT_TRUE(smsgw::replace_file("/etc/target", old_bytes));
  int n = 1;
  for (;; ++n) {
    // Built anew each round, so its count starts over and step n means the n-th step of this
    // replace alone.
    ShortWrites faults(n, smsgw::FaultInjectingFileSystem::kAll, ENOSPC);
    // The lambda ends the scope before anything is checked, so the reads below use the ordinary
    // file system.
    smsgw::Status status = [&] {
      smsgw::ScopedFileSystem use(faults);
      return smsgw::replace_file("/etc/target", new_bytes, {.durable = true});
    }();
    // No fault fired means the replace has fewer than n steps: every one has had its turn, and
    // this run must succeed.
    if (!faults.fired()) {
      ASSERT_TRUE(status) << status.error();
      break;
    }
    ASSERT_FALSE(status) << "step " << n;
    EXPECT_EQ(status.error_code(), ENOSPC);
    EXPECT_EQ(smsgw::read_file("/etc/target").value(), old_bytes) << "step " << n;
    EXPECT_EQ(etc_names(), std::vector<std::string>{"target"}) << "step " << n;
  }
  EXPECT_GT(n, 3) << "the loop reached writes, the fsync and the rename";
  EXPECT_EQ(smsgw::read_file("/etc/target").value(), new_bytes);
}

TEST_F(ApplianceFiles, AFailedAppendIsCutBackToTheOldEnd) {
  ASSERT_TRUE(smsgw::append_file("/etc/log", "first\n"));
  EXPECT_EQ(mode_of("/etc/log"), 0644u);
  for (int n = 1;; ++n) {
    ShortWrites faults(n);
    smsgw::Status status = [&] {
      smsgw::ScopedFileSystem use(faults);
      // Twelve bytes take four short writes. A fault on the third comes when "second" is already
      // in the file, and those six bytes have to be cut off again.
      return smsgw::append_file("/etc/log", "second line\n", true);
    }();
    if (!faults.fired()) {
      ASSERT_TRUE(status);
      break;
    }
    ASSERT_FALSE(status) << "step " << n;
    // The rounds share one file, so a tail left by one would also spoil the starting point of the
    // next.
    EXPECT_EQ(smsgw::read_file("/etc/log").value(), "first\n") << "step " << n;
  }
  EXPECT_EQ(smsgw::read_file("/etc/log").value(), "first\nsecond line\n");
}

TEST_F(ApplianceFiles, UniqueFilesAreNewEachTimeAndLeaveNothingOnFailure) {
  auto first = smsgw::write_unique_file("/etc/listXXXXXX", "rows");
  // The same template as before: the trailing X characters must be filled in differently for the
  // second file.
  auto second = smsgw::write_unique_file("/etc/listXXXXXX", "rows");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->rfind("/etc/list", 0), 0u) << "an appliance path: " << *first;
  EXPECT_EQ(smsgw::read_file(*first).value(), "rows");

  // The first step fails, and the scope lasts to the end of the test.
  smsgw::FaultInjectingFileSystem faults(1);
  smsgw::ScopedFileSystem use(faults);
  EXPECT_FALSE(smsgw::write_unique_file("/etc/listXXXXXX", "rows"));
  // Just the two files made before the fault; the third attempt must not leave even an empty one.
  EXPECT_EQ(etc_names().size(), 2u);
}

TEST_F(ApplianceFiles, AnOverwriteChangesTheFileInPlaceAndCutsItToTheNewSize) {
  ASSERT_TRUE(smsgw::overwrite_file("/etc/counts", "12345678"));
  EXPECT_EQ(mode_of("/etc/counts"), 0644u);
  struct stat before {};
  ::stat((root_ + "/etc/counts").c_str(), &before);
  // Eight bytes shrink to three. Without the cut the file would read "abc45678".
  ASSERT_TRUE(smsgw::overwrite_file("/etc/counts", "abc"));
  struct stat after {};
  ::stat((root_ + "/etc/counts").c_str(), &after);
  EXPECT_EQ(smsgw::read_file("/etc/counts").value(), "abc");
  // A replace by rename would bring a new inode number, so equal numbers show that the file itself
  // was rewritten.
  EXPECT_EQ(before.st_ino, after.st_ino) << "the same file, no rename";
  EXPECT_FALSE(smsgw::overwrite_file("/nodir/counts", "x"));
  ASSERT_TRUE(smsgw::overwrite_file("/etc/counts", "xyz"));
  EXPECT_EQ(smsgw::read_file("/etc/counts").value(), "xyz") << "same length, nothing cut";

  ASSERT_TRUE(smsgw::replace_file("/etc/target", "kept"));
  // The link's text needs root_ as well, because the kernel resolves it without knowing of the
  // test root.
  ASSERT_EQ(::symlink((root_ + "/etc/target").c_str(), (root_ + "/etc/link").c_str()), 0);
  auto through = smsgw::overwrite_file("/etc/link", "written");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error_code(), ELOOP);
  EXPECT_EQ(smsgw::read_file("/etc/target").value(), "kept") << "a link is not written through";
}

// A file rewritten on every request, through one descriptor kept open.
TEST_F(ApplianceFiles, AnInPlaceFileIsRewrittenWholeThroughOneDescriptorAndReopenedAfterAFailure) {
  ASSERT_TRUE(smsgw::replace_file("/etc/stats", "old text, longer than the first"));
  smsgw::InPlaceFile stats("/etc/stats");
  // The texts grow, repeat, shrink and grow again. The step to "1" shows why the cut matters:
  // written over "10\n12\n" without one, it would leave the old text looking unchanged.
  struct Step {
    const char* bytes;
  } steps[] = {{"9\n1"}, {"10\n12\n"}, {"10\n12\n"}, {"1"}, {"a longer text than any before"}};
  for (const auto& step : steps) {
    ASSERT_TRUE(stats.write(step.bytes)) << step.bytes;
    EXPECT_EQ(smsgw::read_file("/etc/stats").value(), step.bytes) << "grown or cut to the new text";
  }
  // A failed write leaves the descriptor closed; the next write opens the
  // path again and puts the whole text there, the file's old tail cut.
  {
    // Only writes count here. The second one fails, when the first three bytes, "012", have
    // already been written.
    ShortWrites faults(2, smsgw::FaultInjectingFileSystem::kWrite);
    smsgw::ScopedFileSystem use(faults);
    EXPECT_FALSE(stats.write("0123456789"));
    EXPECT_TRUE(faults.fired());
  }
  ASSERT_TRUE(stats.write("short"));
  EXPECT_EQ(smsgw::read_file("/etc/stats").value(), "short");

  ASSERT_TRUE(smsgw::replace_file("/etc/target", "kept"));
  ASSERT_EQ(::symlink((root_ + "/etc/target").c_str(), (root_ + "/etc/link").c_str()), 0);
  // The constructor gives no result to check, so the refused link is reported by the first
  // write().
  smsgw::InPlaceFile through("/etc/link");
  auto written = through.write("written");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error_code(), ELOOP);
  EXPECT_EQ(smsgw::read_file("/etc/target").value(), "kept") << "a link is not written through";
}

// Files a peer names: a bounded read of regular files only, never waiting
// on a FIFO or following a link.
TEST_F(ApplianceFiles, APeerFileIsReadWithinItsBoundAndAnythingElseRefused) {
  ASSERT_TRUE(smsgw::replace_file("/etc/job", "0123456789"));
  // The bound is inclusive: ten bytes fit a bound of 10, while the table below has the same file
  // refused at 9.
  EXPECT_EQ(smsgw::read_peer_file("/etc/job", 10).value(), "0123456789");
  {
    // Reads that come back short before the end are read on, not taken
    // for the end.
    ShortReads shorter;
    smsgw::ScopedFileSystem use(shorter);
    EXPECT_EQ(smsgw::read_peer_file("/etc/job", 10).value(), "0123456789");
    // Here the bound is beyond the file's end, so the reader must stop at end of file instead of
    // on a full count.
    EXPECT_EQ(smsgw::read_peer_file("/etc/job", 100).value(), "0123456789");
  }
  ASSERT_TRUE(smsgw::replace_file("/etc/empty", ""));
  // An empty file is a success with no bytes, distinct from a failed read.
  EXPECT_EQ(smsgw::read_peer_file("/etc/empty", 10).value(), "");
  ASSERT_EQ(::symlink((root_ + "/etc/job").c_str(), (root_ + "/etc/link").c_str()), 0);
  // Nobody ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo((root_ + "/etc/fifo").c_str(), 0600), 0);
  struct Case {
    const char* path;
    size_t bound;
    const char* why;
  } refused[] = {
      {"/etc/job", 9, "larger than 9 bytes"}, {"/etc/link", 100, "a symbolic link"},
      {"/etc/fifo", 100, "not a regular file"}, {"/etc", 100, "not a regular file"},
      {"/etc/missing", 100, "cannot open"},
  };
  for (const auto& c : refused) {
    auto read = smsgw::read_peer_file(c.path, c.bound);
    ASSERT_FALSE(read) << c.path;
    EXPECT_NE(read.error().find(c.why), std::string::npos) << c.path << ": " << read.error();
  }
}

TEST_F(ApplianceFiles, ACreatedFileIsNewOrNothing) {
  EXPECT_TRUE(smsgw::create_file("/etc/new", "bytes"));
  EXPECT_EQ(smsgw::read_file("/etc/new").value(), "bytes");
  EXPECT_EQ(mode_of("/etc/new"), 0644u);
  auto again = smsgw::create_file("/etc/new", "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error_code(), EEXIST);
  EXPECT_EQ(smsgw::read_file("/etc/new").value(), "bytes");
  // The link's target doesn't exist. An open that followed the link could create it, hence the
  // check on /etc/elsewhere below.
  ASSERT_EQ(::symlink((root_ + "/etc/elsewhere").c_str(), (root_ + "/etc/link").c_str()), 0);
  EXPECT_FALSE(smsgw::create_file("/etc/link", "x")) << "a dangling link is something";
  EXPECT_FALSE(smsgw::file_exists("/etc/elsewhere"));

  // The second write fails, so the new file already exists with three bytes in it and has to be
  // removed again.
  ShortWrites faults(2, smsgw::FaultInjectingFileSystem::kWrite);
  smsgw::ScopedFileSystem use(faults);
  EXPECT_FALSE(smsgw::create_file("/etc/torn", "0123456789"));
  EXPECT_TRUE(faults.fired());
  EXPECT_FALSE(smsgw::file_exists("/etc/torn")) << "no part of a failed file stays";
}

TEST_F(ApplianceFiles, RemoveAndExistence) {
  ASSERT_TRUE(smsgw::replace_file("/etc/f", ""));
  EXPECT_TRUE(smsgw::file_exists("/etc/f"));
  EXPECT_TRUE(smsgw::file_exists("/etc"));
  EXPECT_TRUE(smsgw::remove_file("/etc/f"));
  EXPECT_FALSE(smsgw::file_exists("/etc/f"));
  EXPECT_TRUE(smsgw::remove_file("/etc/f")) << "a missing file is no error";
  // By now /etc is empty, so a call that also took empty directories would succeed here.
  EXPECT_FALSE(smsgw::remove_file("/etc")) << "a directory is not removed";
}

TEST_F(ApplianceFiles, AScopedFileSystemCountsOnlyTheChosenStepsAndThenGivesWayBack) {
  // Steps are numbered from 1, so a fault at 0 never fires and the object merely counts renames.
  smsgw::FaultInjectingFileSystem renames(0, smsgw::FaultInjectingFileSystem::kRename);
  {
    smsgw::ScopedFileSystem use(renames);
    smsgw::FaultInjectingFileSystem inner(1);
    {
      // The innermost scope wins: this replace fails in inner's first step and adds nothing to the
      // count in renames.
      smsgw::ScopedFileSystem nested(inner);
      EXPECT_FALSE(smsgw::replace_file("/etc/f", "x"));
    }
    EXPECT_TRUE(smsgw::replace_file("/etc/f", "x"));
    EXPECT_TRUE(smsgw::replace_file("/etc/f", "y", {.durable = true}));
  }
  // One rename for each of the two successful replaces, the durable one included.
  EXPECT_EQ(renames.calls(), 2) << "writes and fsyncs are not counted";
  EXPECT_FALSE(renames.fired());
  EXPECT_EQ(dynamic_cast<smsgw::FaultInjectingFileSystem*>(&smsgw::file_system()), nullptr)
      << "the POSIX file system is back";
}

}  // namespace
