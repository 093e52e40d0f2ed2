// The spool of received messages: each message a modem driver takes from
// its modem is kept in a file of /var/Inbox/spool until the inbox store has
// committed its row, so that a message whose datagram was sent to a program
// that was down, or that died with the datagram unread, is not lost. The
// datagrams themselves are unchanged; the spool travels beside them.
//
// One file per message, holding exactly the "SMSG" datagram the driver
// sends (msgcore_socket.h). Its name says how far it has come:
//
//   <stem>.<stage>     stem = <ns since 1970, 20 digits>-<pid>-<seq>-<hash>
//                      hash = 16 hex digits of the datagram (FNV-1a, 64 bits)
//
//   | stage      | renamed to it by | when                                     |
//   |------------|------------------|------------------------------------------|
//   | "recv"     | modemd           | written and synced before the message    |
//   |            |                  | leaves the SIM and before its datagram   |
//   | "core"     | msgcore          | before it hands the message to inboxd    |
//   |            |                  | and runs its triggers                    |
//   | "inbox-N"  | inboxd           | before its insert; N is the highest      |
//   |            |                  | rowid of the table before it             |
//
// inboxd removes the file once the row is committed. Files being written
// are ".new-XXXXXX" and are never taken. A program that takes a message
// from the spool without its datagram (a sweep at start-up or on a timer)
// remembers it in a SpoolTakenSet, so that the datagram, should it still
// come, is not handled a second time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/parse_result.h"
#include "common-quillon/result.h"

namespace smsgw::link {

inline constexpr const char* kReceivedSpoolDir = "/var/Inbox/spool";

enum class SpoolStage { kDriver, kCore, kInbox };

struct SpoolEntry {
  std::string stem;
  std::string hash;
  SpoolStage stage = SpoolStage::kDriver;
  int64_t row_bound = 0;  // kInbox only
};

// 16 lower-case hex digits.
std::string spool_hash(std::string_view datagram);
// "<stem>.<stage>".
std::string build_spool_name(const SpoolEntry& entry);
// Refuses names that are no entry (temporary files, other files).
Parsed<SpoolEntry> parse_spool_name(std::string_view name);
// The stem of a new entry for this datagram.
std::string new_spool_stem(std::string_view datagram);

// Remembers messages taken from the spool without their datagram: the
// newest kMax of them.
class SpoolTakenSet {
 public:
  static constexpr size_t kMax = 256;
  void add(std::string datagram);
  // True (and forgets one copy) when the datagram was taken so.
  bool take(std::string_view datagram);
  size_t size() const { return taken_.size(); }

 private:
  std::deque<std::string> taken_;
};

// The file operations, through the appliance's file seam.

// Writes the datagram as a new "recv" entry, synced with its directory.
Status spool_received(std::string_view datagram);
// The entries of a stage, oldest first.
std::vector<SpoolEntry> list_spool(SpoolStage stage);
Result<std::string> read_spool_entry(const SpoolEntry& entry);
// The oldest entry of the stage holding exactly this datagram.
std::optional<SpoolEntry> find_spool_entry(SpoolStage stage, std::string_view datagram);
// Renames the entry to another stage; durable also syncs the directory, so
// that the new stage outlives a power cut. The moved entry.
Result<SpoolEntry> move_spool_entry(const SpoolEntry& entry, SpoolStage to, int64_t row_bound,
                                    bool durable);
Status remove_spool_entry(const SpoolEntry& entry);
// Removes the temporary files of writes that a killed driver left
// unfinished; only while no driver runs.
void remove_spool_leftovers();

}  // namespace smsgw::link
