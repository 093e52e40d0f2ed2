// The trigger processor: every received SMS and every internal message
// passes through getactionobject, which looks the text's first word up in
// the action and broadcast trigger lists, checks the sender, and runs what
// it selects: a broadcast of a stored message to stored groups, a change of
// the address book, the groups or the preconfigured messages, the one-time
// clock setting, or an API status result. API trigger requests ("send-sms
// api2 |api3 PATH") arrive here too, as do the front-end requests that
// change the lists and the edits of contacts and groups that the lists must
// follow.
//
// The processor's parts, one file each: lookup, sender checks and dispatch
// (triggers.cc), the address-book actions (trigger_actions.cc), broadcasts
// (trigger_broadcast.cc), the clock (clock_setting.cc), API trigger
// requests (api_triggers.cc), reference rewriting (trigger_references.cc)
// and the list requests (trigger_requests.cc).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common-quillon/link/trigger_file.h"
#include "msgcore/job_queue.h"
#include "msgcore/send_path.h"
#include "msgcore/server_state.h"
#include "msgcore/trigger_files.h"

namespace msgcore {

// The processor's result: what the message selected.
enum class TriggerAction : int {
  broadcast = 0,
  delete_entry = 1,
  delete_group = 2,
  add_entry = 3,
  add_group = 4,
  add_preconfigured = 5,
  set_clock = 6,
  nothing = 7,
  api_result = 8,
  delete_entry_by_number = 9,
  delete_entry_by_name = 10,
};

inline constexpr const char* kClockMessage = "TIMESETTINGS_LOOP_BACK_MSG";
inline constexpr const char* kBroadcastUser = "admin";
inline constexpr size_t kMaxSenderLength = 50;
inline constexpr size_t kMaxTriggerTextLength = 280;
inline constexpr size_t kTriggerRecordTextOffset = 52;
// Senders of API trigger requests.
inline constexpr const char* kApiBroadcastSender = "2";
inline constexpr const char* kApiActionSender = "3";

// A message as the processor takes it.
struct TriggerInput {
  int modem = 0;         // index of the receiving modem
  int encoding = 0;
  std::string sender;    // "0" for a sender whose number reads 3 or less
  std::string text;
  // API trigger requests only.
  uint32_t api_id = 0;
  std::string api_user;
};

// The trigger input record of a received SMS (byte 0 the modem index, byte
// 1 the encoding digit, bytes 2..51 the sender, the text from byte 52),
// with the short numbers replaced. Fails for a record shorter than 52
// bytes or an encoding byte that is not a digit.
smsgw::link::Parsed<TriggerInput> parse_trigger_record(std::string_view record);

// The sender as the checks see it: "0" unless the number reads as an
// integer above 3.
std::string checked_sender(std::string_view sender);

// The keyword of a text (up to the first ":" or ";") and what follows its
// separator; parameters is empty and has_parameters false without one.
struct KeywordSplit {
  std::string_view keyword, parameters;
  bool has_parameters = false;
};
KeywordSplit split_keyword(std::string_view text);

// What the lookup found: a broadcast trigger, an action trigger, or
// nothing (then the text's first 99 characters).
struct TriggerEntry {
  std::optional<smsgw::link::BroadcastTrigger> broadcast;
  std::optional<smsgw::link::ActionTrigger> action;
  std::string text;
};
// Action list first, then broadcast list, each in file order: the first
// record whose encoding suits the message and whose keyword begins with
// keyword, letter case ignored. An empty keyword matches nothing.
TriggerEntry get_trigger_entry_from_file(TriggerFiles& files, std::string_view keyword,
                                         int encoding, std::string_view text);
// Whether a record of encoding record_encoding can match a message of
// encoding message_encoding.
bool encoding_suits(int message_encoding, int record_encoding);

// The action index an entry selects before the sender checks.
TriggerAction action_of(const TriggerEntry& entry);

// The argument of the clock-setting command "date MMDDhhmmYYYY.ss" from a
// received SMS's date ("yy/mm/dd") and time ("hh:mm:ss" and a zone after
// "+" or "-"); nothing unless all six fields are two decimal digits.
std::optional<std::string> clock_setting_argument(std::string_view date, std::string_view time);

// A sender number in a list of numbers, compared normalised (a leading "+"
// and the digits); an empty sender or "0" matches nothing.
bool sender_matches(std::string_view sender, std::string_view listed_number);

class Triggers {
 public:
  explicit Triggers(ServerState& s, SendPath* send_path = nullptr)
      : s_(s), send_path_(send_path) {}

  TriggerFiles& files() { return files_; }
  SendPath* send_path() { return send_path_; }

  // The hooks. process_trigger: true when a broadcast job was produced and
  // handed on at once (it has been announced already).
  TriggerAction getactionobject(std::string_view record, int kind);
  // A message that is already a TriggerInput (API trigger requests).
  TriggerAction process(const TriggerInput& input);
  bool process_trigger(std::string_view record, int kind);
  void api_trigger_request(std::string_view request);
  std::string trigger_request(std::string_view request);
  void contact_changed(const Entry& old_entry, const Entry* new_entry);
  void group_changed(std::string_view old_name, std::string_view new_name);
  // A broadcast taken from the pending-job queue: its data file; the path
  // of the job it made, or nothing.
  BroadcastJob run_queued_broadcast(const JobRow& row, std::string_view file,
                                    bool for_load_balancer);

  // The last broadcast of this message, for the API trigger requests.
  enum class BroadcastRun { none, sent, deferred, no_recipient, failed };
  BroadcastRun last_broadcast() const { return last_broadcast_; }
  const std::string& last_broadcast_path() const { return last_broadcast_path_; }

 private:
  // What a message asks for after the sender checks.
  struct Decision {
    TriggerAction action = TriggerAction::nothing;
    std::string text;    // separators of a Unicode text turned back
    KeywordSplit split;  // views into text
    TriggerEntry entry;
  };
  Decision decide(const TriggerInput& input);
  TriggerAction check_sender(const TriggerInput& input, Decision& d);
  bool authenticated(std::string_view sender);
  TriggerAction run(const TriggerInput& input, Decision& d);

  // trigger_broadcast.cc
  struct Broadcast {
    uint32_t api_id = 0;
    int modem = 0;  // the job's modem field: 1..8, 0 any
    int encoding = 0;
    int priority = 2;
    std::string message, sender, user;
    std::vector<std::string> groups;
    bool api = false;
  };
  // False when the sender may not use the trigger.
  bool run_broadcast_trigger(const TriggerInput& input, const smsgw::link::BroadcastTrigger& t);
  std::optional<std::string> write_broadcast(const Broadcast& b, bool for_load_balancer,
                                             std::string& outbox_path);
  bool defer_broadcast(const Broadcast& b);
  bool hand_on_broadcast(const Broadcast& b);

  // trigger_actions.cc
  struct Parameters;
  bool decode_parameters(const TriggerInput& input, const KeywordSplit& split, Parameters& p);
  TriggerAction run_action(const TriggerInput& input, Decision& d);
  void add_entry(const TriggerInput& input, const Parameters& p);
  void add_group(const Parameters& p);
  void add_preconfigured(const Decision& d, const TriggerInput& input);
  TriggerAction delete_entry(const TriggerInput& input, const Parameters& p);
  void delete_group(const Parameters& p);
  void remove_entry(Entry* entry);

  // clock_setting.cc
  void set_clock();

  // trigger_requests.cc
  std::string add_request(std::string_view list, std::string_view rest);
  std::string delete_request(std::string_view list, std::string_view rest);
  std::string edit_request(std::string_view list, std::string_view rest);
  std::string add_broadcast_trigger(std::string_view rest);
  std::string edit_broadcast_trigger(std::string_view rest);
  std::string add_preconfigured_request(std::string_view rest);
  std::string edit_preconfigured_request(std::string_view rest);
  std::string edit_action_trigger(std::string_view rest);
  std::string add_senders(std::string_view rest);
  std::string delete_senders(std::string_view rest);

 public:
  // Adds a preconfigured message (duplicates refused, at most 100): the
  // reply text; shared by the request and the action.
  std::string append_preconfigured(const smsgw::link::PreconfiguredMessage& m);
  // The authenticated-sender list without/with a contact; false when it
  // was not there / was refused.
  bool remove_sender(const smsgw::link::AuthenticatedSender& sender);
  std::string add_sender(const smsgw::link::AuthenticatedSender& sender);
  // The broadcast contact lists without a contact.
  void remove_contact_from_broadcasts(const smsgw::link::ContactRef& contact);

 private:
  ServerState& s_;
  SendPath* send_path_;
  TriggerFiles files_;
  bool clock_set_ = false;
  BroadcastRun last_broadcast_ = BroadcastRun::none;
  std::string last_broadcast_path_;
};

// Creates the process's trigger processor and sets its hooks in s.hooks and
// the broadcast runner of the send path.
Triggers& install_triggers(ServerState& s, SendPath& send_path);

}  // namespace msgcore
