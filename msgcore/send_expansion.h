// Send request expansion: a submitted job file becomes the converted file,
// then the outgoing job file for the modem drivers (sorted, duplicate-free
// numbers) and the outbox record for the outbox store.
//
// Requests: "send-sms PATH" (web) and "send-sms api PATH" (API; the job
// carries the API id from PATH's name and its progress goes to the API
// status records). PATH's name ends in "-%u-%d-%d": API id, modem (0 any),
// priority.
//
// Outgoing job path: a fresh temporary name followed by "-%u-%d-%d" (API
// sends) or "-%d-%d" (web sends). Outbox record: "/var" followed by a fresh
// temporary name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgcore/address_book.h"
#include "msgcore/groups.h"
#include "common-quillon/link/job_file.h"
#include "msgcore/send_formats.h"

namespace msgcore {

inline constexpr int kMaxBookRecipients = 20000;
inline constexpr size_t kMaxJobFileSize = 5120;
inline constexpr size_t kConversionReadLimit = 5300;
inline constexpr const char* kConversionScratchPath = "/var/run/file_to_modemd";
inline constexpr const char* kOutboxSocketPath = "/var/run/SQL_SMS";

// Numbers in the set's order. Usual numbers (at most 16 characters of
// digits, blanks and "+-()") are held packed, 4 bits a character; others as
// views into the texts they came from.
class SortedNumbers {
 public:
  size_t size() const { return packed_ ? keys_.size() : texts_.size(); }
  bool empty() const { return size() == 0; }
  std::string operator[](size_t i) const;
  std::vector<std::string> all() const;
  // The i-th number into a zeroed 50-byte record.
  void write_record(size_t i, char* record) const;
  // Every number, one 50-byte record after the other, padding included
  // (records need not be cleared first).
  void write_records(char* records) const;

 private:
  friend class RecipientSet;
  bool packed_ = false;
  std::vector<uint64_t> keys_;
  std::vector<std::string_view> texts_;
};

// The recipient set: numbers ordered character by character ignoring
// letter case, each once. Numbers from the address book are taken only
// while the set holds fewer than 20,000; explicit numbers always. The set
// keeps views: the texts it is given must outlive it.
class RecipientSet {
 public:
  void add_from_book(std::string_view number);
  void add_explicit(std::string_view number);
  // Room for this many more numbers.
  void reserve(size_t more);
  // The set in order. Book numbers come first, as the expansion adds them
  // before the explicit ones.
  SortedNumbers sorted() const;
  // The same, leaving the set empty (spares a copy).
  SortedNumbers take_sorted();

 private:
  void add_key(std::string_view number);

  std::vector<std::string_view> book_;
  std::vector<std::string_view> explicit_;
  // Packed keys of every number so far, while all of them pack.
  std::vector<uint64_t> keys_;
  bool packable_ = true;
};

struct RecipientExpansion {
  SortedNumbers numbers;  // may refer to the job and the book
  std::string outbox_recipients;          // ",item" per list item as given
  bool invalid = false;    // API send naming a name or group that does not exist
  bool abandoned = false;  // key mode 1 name without entries: no job at all
};

// The recipients of a job, lists in the order NUMBER, NAME, GROUP.
RecipientExpansion expand_recipients(const SubmittedJob& job, const AddressBook& book,
                                     const Groups& groups, bool api);

// Writes the outgoing job file of job's encoding and message for these
// numbers at a fresh temporary name followed by "-%u-%d-%d" (api) or
// "-%d-%d"; its path, or nothing when it cannot be written.
std::optional<std::string> write_job_file(const SubmittedJob& job, const SortedNumbers& numbers,
                                          bool api, const smsgw::link::JobRouting& routing,
                                          std::string_view temp_name = {});

// Hands an outbox record to the outbox store ("add PATH" to
// /var/run/SQL_SMS) without waiting on it (outbox_handoff.h). When the
// store does not take it (down, or its queue full) the record stays where
// it is and its "add" is sent again from msgcore's loop; the store also
// takes the records left in /var/tmp when it starts.
void send_outbox_add(int outbox_fd, const std::string& outbox_path);

// "send-sms PATH" / "send-sms api PATH" (also the same without "send-sms ").
struct SendRequest {
  bool api = false;
  std::string path;
};
Parsed<SendRequest> parse_send_request(std::string_view request);

// Moves the submitted file at path aside (file-system calls only), reads
// it, and writes the converted job file at path. False (path removed,
// nothing written) when the file is missing, empty, over 5120 bytes, or not
// a well-formed job file.
bool convert_submitted_file(std::string_view path);

// Writes the converted job file at path from the stored text of a job.
// False when the text is not a job file or the file cannot be written.
bool recreate_converted_file(std::string_view path, std::string_view stored_text);

struct SendContext {
  const AddressBook& book;
  const Groups& groups;
  int outbox_fd = -1;  // msgcore's socket bound to /var/run/SQL_SMSTEMP
  // The caller announces the job before it counts as sent: a direct send
  // that expands leaves the converted file and the outbox record (not yet
  // handed to the outbox store) for complete_direct_send, or for putting
  // the job back when the announcement fails. A send whose files cannot be
  // written (outcome failed) leaves the converted file too.
  bool announce_first = false;
  // Temporary names ("/tmp/fileXXXXXX") the job file and the outbox record
  // are made from, when the caller chose them first (so that it can record
  // them before they exist); empty: fresh ones. A chosen name that is
  // taken fails the expansion.
  std::string job_name{};
  std::string record_name{};
};

enum class ExpandOutcome { expanded, invalid_api, abandoned, failed };

struct ExpandedSend {
  ExpandOutcome outcome = ExpandOutcome::failed;
  bool api = false;
  smsgw::link::JobRouting routing;
  std::string job_path;     // the outgoing job file (expanded only)
  std::string outbox_path;  // the parked record of a load-balancer send
};

// Expands the converted job file at path (load_balancer: the send was
// taken for spreadd, flag D = 1). Writes the outgoing job file and the
// outbox record, deletes path, and hands the record to the outbox store
// ("add PATH") or parks it for the load balancer's result. An API send
// gets status 2 when it starts, 4 when its file is unusable and 606 when it
// names a missing name or group (then its job file is removed and no
// record is kept).
ExpandedSend expand_send(const SendContext& context, std::string_view path, bool api,
                         bool load_balancer);

// After the announcement of a direct send expanded with announce_first:
// removes the converted file at path and hands the outbox record to the
// outbox store ("add PATH"; the record is removed when that fails).
void complete_direct_send(const SendContext& context, const ExpandedSend& expanded,
                          std::string_view path);

// An expansion with announce_first whose job was not announced (or whose
// files could not be written): the job file and the outbox record go, and
// the converted file at path becomes the submitted text again, ready to be
// queued. False (path removed) when path does not hold a converted job file.
bool undo_direct_send(const ExpandedSend& expanded, std::string_view path);

}  // namespace msgcore
