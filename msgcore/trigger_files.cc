// Reading and rewriting the trigger working copies.
#include "msgcore/trigger_files.h"

#include <sys/stat.h>

#include <cstdio>

#include "common-quillon/appliance_files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/root_path.h"

namespace msgcore {
namespace {

// Keeps a parsed copy of each trigger list in step with its file. current() compares the file's
// stat stamp with the one held and parses again only when they differ. replace() builds the texts,
// writes the file and only then takes over the new list and its stamp, so a failed write leaves
// the held list as it was.
std::optional<FileStamp> stamp_of(const std::string& full_path) {
  struct stat st {};
  if (::stat(full_path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

}  // namespace

// Compared member by member because timespec has no comparison of its own.
bool FileStamp::operator==(const FileStamp& o) const {
  return device == o.device && inode == o.inode && size == o.size &&
         modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

template <class Record>
const TriggerList<Record>& TriggerListFile<Record>::current() {
  if (full_path_.empty()) full_path_ = smsgw::root_path(appliance_path_);
  // The stamp is taken before the file is read. A change that comes in between leaves an older
  // stamp here, and the next call reads again.
  auto now = stamp_of(full_path_);
  if (now && stamp_ && *now == *stamp_) return list_;
  list_ = TriggerList<Record>{};
  stamp_ = now;
  if (!now) return list_;
  auto bytes = smsgw::read_file(appliance_path_);
  if (!bytes) {
    // Without a stamp the next call tries to read again, even if the file has not changed.
    stamp_.reset();
    return list_;
  }
  list_.readable = true;
  auto split = smsgw::link::split_trigger_records(*bytes);
  if (!split.error.empty())
    smsgw::diagnostic("debug: msgcore: trigger list %s: %s\n", appliance_path_,
                 split.error.c_str());
  for (std::string_view text : split.records) {
    auto parsed = parse_(text);
    if (!parsed)
      smsgw::diagnostic("debug: msgcore: trigger list %s: record not used: %s\n",
                   appliance_path_, parsed.error().c_str());
    // Both vectors grow together, also for a record that does not parse, so an index means the
    // same record in each.
    list_.texts.emplace_back(text);
    list_.records.push_back(parsed ? std::optional<Record>(*parsed) : std::nullopt);
  }
  return list_;
}

template <class Record>
bool TriggerListFile<Record>::replace(TriggerList<Record> list) {
  if (full_path_.empty()) full_path_ = smsgw::root_path(appliance_path_);
  // A caller may leave the text of a parsed record empty, since it is built here.
  for (size_t i = 0; i < list.texts.size(); ++i)
    if (list.records[i]) list.texts[i] = build_(*list.records[i]);
  smsgw::ReplaceOptions durable;
  durable.durable = true;
  auto written =
      smsgw::replace_file(appliance_path_, smsgw::link::build_trigger_file(list.texts), durable);
  if (!written) {
    smsgw::diagnostic("debug: msgcore: trigger list %s could not be written: %s\n",
                 appliance_path_, written.error().c_str());
    return false;
  }
  list.readable = true;
  list_ = std::move(list);
  stamp_ = stamp_of(full_path_);
  return true;
}

// The member templates are defined in this source file, so each record type in use needs its line
// here to link.
template class TriggerListFile<smsgw::link::BroadcastTrigger>;
template class TriggerListFile<smsgw::link::ActionTrigger>;
template class TriggerListFile<smsgw::link::PreconfiguredMessage>;
template class TriggerListFile<smsgw::link::AuthenticatedSender>;

}  // namespace msgcore
