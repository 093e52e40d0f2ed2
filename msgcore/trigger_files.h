// The working copies of the four trigger lists as msgcore holds them: the
// record texts of each file and, beside each, its parsed form (none for a
// record that does not parse; such a record is logged, never used, and
// written back as it was). A list is read again only when its file has
// changed since msgcore last read or wrote it; every change rewrites the
// whole file through a temporary file renamed over it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/trigger_file.h"

namespace msgcore {

template <class Record>
struct TriggerList {
  std::vector<std::string> texts;
  std::vector<std::optional<Record>> records;  // parallel to texts
  bool readable = false;  // the file could be opened

  size_t size() const { return texts.size(); }
  void append(const Record& record, std::string text) {
    texts.push_back(std::move(text));
    records.emplace_back(record);
  }
};

// Identity of a file's contents as stat sees them.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  bool operator==(const FileStamp& other) const;
};

template <class Record>
class TriggerListFile {
 public:
  using Parse = smsgw::link::Parsed<Record> (*)(std::string_view);
  using Build = std::string (*)(const Record&);
  TriggerListFile(const char* appliance_path, Parse parse, Build build)
      : appliance_path_(appliance_path), parse_(parse), build_(build) {}

  // The list as the file holds it now.
  const TriggerList<Record>& current();
  // Replaces the file with these records (texts rebuilt from the parsed
  // records, kept for the unparsed ones). False, the file and the held list
  // unchanged, when it cannot be written.
  bool replace(TriggerList<Record> list);
  std::string build(const Record& record) const { return build_(record); }
  const char* path() const { return appliance_path_; }

 private:
  const char* appliance_path_;
  std::string full_path_;
  Parse parse_;
  Build build_;
  TriggerList<Record> list_;
  std::optional<FileStamp> stamp_;
};

// The four working copies.
struct TriggerFiles {
  TriggerListFile<smsgw::link::BroadcastTrigger> broadcasts{
      smsgw::link::kBroadcastTriggersWorkingPath, smsgw::link::parse_broadcast_trigger,
      smsgw::link::build_broadcast_trigger};
  TriggerListFile<smsgw::link::ActionTrigger> actions{smsgw::link::kActionTriggersWorkingPath,
                                                      smsgw::link::parse_action_trigger,
                                                      smsgw::link::build_action_trigger};
  TriggerListFile<smsgw::link::PreconfiguredMessage> preconfigured{
      smsgw::link::kPreconfiguredMessagesWorkingPath, smsgw::link::parse_preconfigured_message,
      smsgw::link::build_preconfigured_message};
  TriggerListFile<smsgw::link::AuthenticatedSender> senders{
      smsgw::link::kAuthenticatedSendersWorkingPath, smsgw::link::parse_authenticated_sender,
      smsgw::link::build_authenticated_sender};
};

}  // namespace msgcore
