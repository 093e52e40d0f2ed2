// A VFS over SQLite's default one whose files count their writes and syncs
// in a FaultInjectingFileSystem and fail the chosen call.
#include <sqlite3.h>

#include <cstring>
#include <string>

#include "common-quillon/file_faults.h"
#include "common-quillon/root_path.h"

namespace smsgw {
namespace {

// Puts a VFS in front of SQLite's default one for the life of a ScopedSqliteFaults, so that chosen
// writes and syncs fail. SQLite opens a file through x_open, which lets the base VFS open its own
// file in the memory behind ours and installs kMethods; later calls then pass through the x_
// functions to that file. Writes and syncs first ask fail_now, and a chosen failure returns before
// the base is called, leaving the file untouched. These pointers are shared by all files, so only
// one instance can be in force at a time.
FaultInjectingFileSystem* counting = nullptr;
sqlite3_vfs* base = nullptr;
sqlite3_vfs faulty_vfs;

// Our file: the methods below, then the base VFS's own file.
struct FaultyFile {
  // Must stay the first member: SQLite knows only a sqlite3_file pointer, and faulty() casts it
  // straight back to this struct.
  sqlite3_file methods;
  // Null for a temporary file; otherwise SQLite keeps the text valid until the file is closed, so
  // the pointer is enough.
  const char* name;
  // The base's file starts right behind this struct, in the room that szOsFile reserves.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FaultyFile* faulty(sqlite3_file* f) { return reinterpret_cast<FaultyFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return faulty(f)->real(); }

bool fail_now(sqlite3_file* f, FaultInjectingFileSystem::Step step) {
  const char* name = faulty(f)->name;
  // Stripping the root makes the reported name the appliance path, the same under any test
  // directory. A null name needs the substitute because no string can be built from it.
  return counting && counting->should_fail(step, "sqlite " + strip_root(name ? name : "(temporary)"));
}

int x_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
  return real(f)->pMethods->xRead(real(f), buf, n, at);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
  if (fail_now(f, FaultInjectingFileSystem::kWrite)) return SQLITE_IOERR_WRITE;
  return real(f)->pMethods->xWrite(real(f), buf, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (fail_now(f, FaultInjectingFileSystem::kFsync)) return SQLITE_IOERR_FSYNC;
  return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int x_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int x_check_reserved_lock(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int x_device_characteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
// The shared-memory calls serve WAL mode and exist only from version 2 of the methods, so the
// base's file must offer them too.
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }

// Version 2 methods: memory-mapped reads (xFetch) are left out, so that
// every page goes through xRead and xWrite.
const sqlite3_io_methods kMethods = {
    2,           x_close,        x_read,   x_write,          x_truncate,
    x_sync,      x_file_size,    x_lock,   x_unlock,         x_check_reserved_lock,
    x_file_control, x_sector_size, x_device_characteristics, x_shm_map,
    x_shm_lock,  x_shm_barrier,  x_shm_unmap, nullptr,       nullptr};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  FaultyFile* ours = faulty(f);
  // SQLite calls xClose even after a failed xOpen if pMethods is set. It stays null until the
  // base's file is open, or x_close would reach for methods that are not there.
  ours->methods.pMethods = nullptr;
  ours->name = name;
  int rc = base->xOpen(base, name, ours->real(), flags, out_flags);
  if (rc == SQLITE_OK && ours->real()->pMethods) ours->methods.pMethods = &kMethods;
  return rc;
}

// The VFS argument is ours; the base must be given itself, since its functions may look into their
// own structure.
int x_delete(sqlite3_vfs*, const char* name, int sync) { return base->xDelete(base, name, sync); }
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return base->xAccess(base, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return base->xFullPathname(base, name, n, out);
}
int x_randomness(sqlite3_vfs*, int n, char* out) { return base->xRandomness(base, n, out); }
int x_sleep(sqlite3_vfs*, int micros) { return base->xSleep(base, micros); }
int x_current_time(sqlite3_vfs*, double* out) { return base->xCurrentTime(base, out); }
int x_get_last_error(sqlite3_vfs*, int n, char* out) { return base->xGetLastError(base, n, out); }
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return base->xCurrentTimeInt64(base, out);
}

}  // namespace

ScopedSqliteFaults::ScopedSqliteFaults(FaultInjectingFileSystem& faults) {
  sqlite3_initialize();
  // Looked up before ours is registered as the default; later this would find faulty_vfs, and
  // every forwarded call would come back to itself.
  base = sqlite3_vfs_find(nullptr);
  counting = &faults;
  std::memset(&faulty_vfs, 0, sizeof faulty_vfs);
  // Version 2 is what makes SQLite use xCurrentTimeInt64.
  faulty_vfs.iVersion = 2;
  // SQLite allocates this many bytes per open file, so both structs must fit: 16 for ours and 120
  // for the base's would make 136.
  faulty_vfs.szOsFile = static_cast<int>(sizeof(FaultyFile)) + base->szOsFile;
  faulty_vfs.mxPathname = base->mxPathname;
  faulty_vfs.zName = "smsgw-faults";
  faulty_vfs.xOpen = x_open;
  faulty_vfs.xDelete = x_delete;
  faulty_vfs.xAccess = x_access;
  faulty_vfs.xFullPathname = x_full_pathname;
  faulty_vfs.xDlOpen = base->xDlOpen;
  faulty_vfs.xDlError = base->xDlError;
  faulty_vfs.xDlSym = base->xDlSym;
  faulty_vfs.xDlClose = base->xDlClose;
  faulty_vfs.xRandomness = x_randomness;
  faulty_vfs.xSleep = x_sleep;
  faulty_vfs.xCurrentTime = x_current_time;
  faulty_vfs.xGetLastError = x_get_last_error;
  faulty_vfs.xCurrentTimeInt64 = x_current_time_int64;
  // The 1 makes it the default, so connections opened without a VFS name, as Database::open does,
  // go through it.
  sqlite3_vfs_register(&faulty_vfs, 1);
}

ScopedSqliteFaults::~ScopedSqliteFaults() {
  sqlite3_vfs_unregister(&faulty_vfs);
  // Registering the base again with 1 makes it the default once more, instead of leaving the
  // choice to SQLite.
  if (base) sqlite3_vfs_register(base, 1);
  // A file still open keeps forwarding to the base, but fail_now no longer fails any of its calls.
  counting = nullptr;
}

}  // namespace smsgw
