// Names of the received-message spool, and its files.
#include "common-quillon/link/received_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace smsgw::link {
namespace {

// Used both to write and to recognise names, so a change here leaves entries already on disk
// unrecognised.
constexpr std::string_view kInboxPrefix = "inbox-";
constexpr std::string_view kTempPrefix = ".new-";

// An empty string fails, so a name with an empty field is refused. The cast matters because the
// ctype functions are undefined for negative char values.
bool all_of(std::string_view s, int (*is)(int)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
}

// Upper case is refused because spool_hash prints lower case and find_spool_entry compares hashes
// as text.
int is_lower_hex(int c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }

std::string stage_text(const SpoolEntry& entry) {
  switch (entry.stage) {
    case SpoolStage::kDriver: return "recv";
    case SpoolStage::kCore: return "core";
    case SpoolStage::kInbox: return std::string(kInboxPrefix) + std::to_string(entry.row_bound);
  }
  return {};
}

// The four fields of a stem: stamp, pid, sequence, hash.
bool valid_stem(std::string_view stem, std::string* hash) {
  std::string_view fields[4];
  for (int i = 0; i < 4; ++i) {
    size_t dash = stem.find('-');
    // The first three fields must be followed by a dash and the fourth must not, so exactly four
    // fields pass.
    if ((dash == std::string_view::npos) != (i == 3)) return false;
    fields[i] = stem.substr(0, dash);
    stem = dash == std::string_view::npos ? std::string_view() : stem.substr(dash + 1);
  }
  if (!all_of(fields[0], ::isdigit) || !all_of(fields[1], ::isdigit) ||
      !all_of(fields[2], ::isdigit) || fields[3].size() != 16 || !all_of(fields[3], is_lower_hex))
    return false;
  *hash = std::string(fields[3]);
  return true;
}

std::string host_dir() { return root_path(kReceivedSpoolDir); }
std::string host_path(const SpoolEntry& entry) { return host_dir() + "/" + build_spool_name(entry); }

Status sync_dir() {
  FileSystem& fs = file_system();
  int fd = fs.open(host_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return Status::fail(std::string("cannot open the spool: ") + std::strerror(errno));
  int synced = fs.fsync(fd);
  // Saved before close, which may overwrite errno.
  int err = errno;
  fs.close(fd);
  if (synced != 0) return Status::fail(std::string("cannot sync the spool: ") + std::strerror(err));
  return Status::ok();
}

}  // namespace

std::string spool_hash(std::string_view datagram) {
  uint64_t h = 1469598103934665603ULL;
  // Taking each byte as unsigned char keeps the hash the same whether plain char is signed or not.
  for (unsigned char c : datagram) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char text[17];
  // Zero-padded to exactly 16 digits, the length valid_stem insists on; the buffer's 17th byte is
  // the terminator.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::string build_spool_name(const SpoolEntry& entry) { return entry.stem + "." + stage_text(entry); }

Parsed<SpoolEntry> parse_spool_name(std::string_view name) {
  using R = Parsed<SpoolEntry>;
  size_t dot = name.rfind('.');
  // A dot at position 0 means an empty stem, which also turns away temporary names such as
  // ".new-XXXXXX".
  if (dot == std::string_view::npos || dot == 0) return R::fail("not a spool entry");
  SpoolEntry entry;
  entry.stem = std::string(name.substr(0, dot));
  if (!valid_stem(entry.stem, &entry.hash)) return R::fail("not a spool entry");
  std::string_view stage = name.substr(dot + 1);
  if (stage == "recv") {
    entry.stage = SpoolStage::kDriver;
  } else if (stage == "core") {
    // Only the inbox stage carries a number; for the others row_bound stays 0. "inbox-42" gives
    // 42, and the limit of 18 digits keeps the value within 64 bits, so std::stoll below cannot
    // throw.
    entry.stage = SpoolStage::kCore;
  } else if (stage.starts_with(kInboxPrefix) && all_of(stage.substr(kInboxPrefix.size()), ::isdigit) &&
             stage.size() - kInboxPrefix.size() <= 18) {
    entry.stage = SpoolStage::kInbox;
    entry.row_bound = std::stoll(std::string(stage.substr(kInboxPrefix.size())));
  } else {
    return R::fail("unknown spool stage");
  }
  return R::ok(std::move(entry));
}

// The time is padded to 20 digits so that sorting names as text sorts them by time, which
// list_spool relies on. The pid and the sequence number keep stems apart when two messages share a
// clock reading, even if their datagrams are identical.
std::string new_spool_stem(std::string_view datagram) {
  static unsigned sequence = 0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  char stem[96];
  std::snprintf(stem, sizeof stem, "%020lld-%d-%u-%s", static_cast<long long>(ns),
                static_cast<int>(::getpid()), sequence++, spool_hash(datagram).c_str());
  return stem;
}

void SpoolTakenSet::add(std::string datagram) {
  // At the limit the oldest datagram is forgotten, and take will no longer recognise it.
  if (taken_.size() == kMax) taken_.pop_front();
  taken_.push_back(std::move(datagram));
}

// Equal datagrams are stored as separate copies and only one is erased here, so a message taken
// twice from the spool absorbs two late datagrams.
bool SpoolTakenSet::take(std::string_view datagram) {
  auto it = std::find(taken_.begin(), taken_.end(), datagram);
  if (it == taken_.end()) return false;
  taken_.erase(it);
  return true;
}

Status spool_received(std::string_view datagram) {
  // An existing directory is the normal case; any other error ends the call before a file is
  // written.
  if (::mkdir(host_dir().c_str(), 0755) != 0 && errno != EEXIST)
    return Status::fail(std::string("cannot make the spool: ") + std::strerror(errno));
  SpoolEntry entry{new_spool_stem(datagram), spool_hash(datagram), SpoolStage::kDriver, 0};
  // The prefix keeps the unfinished file out of list_spool and lets remove_spool_leftovers find
  // it.
  std::string temp = std::string(kReceivedSpoolDir) + "/" + std::string(kTempPrefix) + "XXXXXX";
  ReplaceOptions options;
  options.durable = true;
  options.temp_template = temp;
  Status written =
      replace_file(std::string(kReceivedSpoolDir) + "/" + build_spool_name(entry), datagram, options);
  if (!written) return written;
  // A failure here comes after the entry was written, so the caller may see an error while the
  // "recv" file exists.
  return sync_dir();
}

std::vector<SpoolEntry> list_spool(SpoolStage stage) {
  std::vector<std::string> names;
  // A spool directory that cannot be opened gives an empty list, the same as one without entries.
  if (DIR* dir = ::opendir(host_dir().c_str())) {
    while (dirent* d = ::readdir(dir)) names.emplace_back(d->d_name);
    ::closedir(dir);
  }
  // readdir promises no order, so the oldest-first result comes from this sort.
  std::sort(names.begin(), names.end());
  std::vector<SpoolEntry> entries;
  for (const std::string& name : names)
    if (auto entry = parse_spool_name(name); entry && entry->stage == stage)
      entries.push_back(std::move(*entry));
  return entries;
}

Result<std::string> read_spool_entry(const SpoolEntry& entry) {
  return read_file(std::string(kReceivedSpoolDir) + "/" + build_spool_name(entry));
}

std::optional<SpoolEntry> find_spool_entry(SpoolStage stage, std::string_view datagram) {
  std::string hash = spool_hash(datagram);
  for (SpoolEntry& entry : list_spool(stage)) {
    // The hash in the name spares reading files that cannot match; the full comparison below
    // settles equal hashes. An entry that cannot be read, for example because it was renamed after
    // the listing, is skipped.
    if (entry.hash != hash) continue;
    auto bytes = read_spool_entry(entry);
    if (bytes && *bytes == datagram) return std::move(entry);
  }
  return std::nullopt;
}

// The stem stays the same, so the entry keeps its age and hash through the stages. After success
// the old entry names no file; later calls must use the returned one.
Result<SpoolEntry> move_spool_entry(const SpoolEntry& entry, SpoolStage to, int64_t row_bound,
                                    bool durable) {
  SpoolEntry moved = entry;
  moved.stage = to;
  // The bound is part of the name only for kInbox, so it is reset for other stages to match what
  // parse_spool_name would return.
  moved.row_bound = to == SpoolStage::kInbox ? row_bound : 0;
  if (file_system().rename(host_path(entry).c_str(), host_path(moved).c_str()) != 0)
    return Result<SpoolEntry>::fail("cannot move spool entry " + build_spool_name(entry) + ": " +
                                    std::strerror(errno));
  // The rename is done either way; a directory that cannot be synced only
  // leaves the new stage less sure to outlive a power cut.
  if (durable) (void)sync_dir();
  return Result<SpoolEntry>::ok(std::move(moved));
}

void remove_spool_leftovers() {
  // Names are gathered first, so that files are not removed while the directory is being read.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(host_dir().c_str())) {
    while (dirent* d = ::readdir(dir))
      if (std::string_view(d->d_name).starts_with(kTempPrefix)) names.emplace_back(d->d_name);
    ::closedir(dir);
  }
  for (const std::string& name : names) (void)remove_file(std::string(kReceivedSpoolDir) + "/" + name);
}

// The path is rebuilt from the entry's stage and row_bound, so the entry must be the one from the
// latest move.
Status remove_spool_entry(const SpoolEntry& entry) {
  return remove_file(std::string(kReceivedSpoolDir) + "/" + build_spool_name(entry));
}

}  // namespace smsgw::link
