// The trigger lists that msgcore keeps under /var/config and the web pages
// read: broadcast triggers, action triggers, preconfigured messages and
// authenticated senders. Each list is a persistent file and a working copy
// ("_tmp"); msgcore reads and changes the working copy, copies it over the
// persistent file when the address book is saved, and makes it from the
// persistent file at start-up.
//
// File framing: records follow each other with no separator; each record is
// its length in decimal digits immediately followed by that many bytes of
// record text. A file is read until a length cannot be read or is 0.
//
//   "31^|^Anna^|^+4912345^|^" "28^|^Bob^|^0170111^|^" ...
//
// A record text begins with "^|^" and is fields each followed by "^|^".
// Lists inside a field are items each followed by "]|["; the empty list is
// "[null]]|[".
//
//   | List                  | Fields                                              |
//   |-----------------------|-----------------------------------------------------|
//   | broadcast trigger     | "enc=N", priority (1..3, else taken as 2), keyword, |
//   |                       | message, group list, "YES"/"NO" (only the listed    |
//   |                       | contacts may use it), contact list: name "]|["      |
//   |                       | number "]|[" pairs, or "[null]]|["                  |
//   | action trigger        | "enc=N", keyword, action name, "YES"/"NO" (only     |
//   |                       | authenticated senders may use it)                   |
//   | preconfigured message | "enc=N", message text, group list                   |
//   | authenticated sender  | name, number                                        |
//
// Encodings N: 0 and 1 plain text; 2 and above Unicode, keyword and message
// stored as UCS-2 in four lower-case hex digits per character.
// Action names: "ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY",
// "DELGROUP".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr const char* kBroadcastTriggersPath = "/var/config/trigger_broadcast";
inline constexpr const char* kActionTriggersPath = "/var/config/trigger_ctrl";
inline constexpr const char* kPreconfiguredMessagesPath = "/var/config/preconf_sms";
inline constexpr const char* kAuthenticatedSendersPath = "/var/config/authenticate_list";
inline constexpr const char* kBroadcastTriggersWorkingPath = "/var/config/trigger_broadcast_tmp";
inline constexpr const char* kActionTriggersWorkingPath = "/var/config/trigger_ctrl_tmp";
inline constexpr const char* kPreconfiguredMessagesWorkingPath = "/var/config/preconf_sms_tmp";
inline constexpr const char* kAuthenticatedSendersWorkingPath =
    "/var/config/authenticate_list_tmp";

inline constexpr std::string_view kFieldEnd = "^|^";
inline constexpr std::string_view kItemEnd = "]|[";
inline constexpr std::string_view kEmptyList = "[null]]|[";

inline constexpr int kMaxBroadcastTriggers = 100;
inline constexpr int kMaxPreconfiguredMessages = 100;
inline constexpr int kMaxAuthenticatedSenders = 20;

inline constexpr const char* kActionNames[] = {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS",
                                               "DELENTRY", "DELGROUP"};

// The records of a file, as views into bytes. error is empty when the file
// ended cleanly (at its end, or at a length of 0); otherwise it says where
// reading stopped (a length that does not read, or runs past the end).
struct TriggerRecords {
  std::vector<std::string_view> records;
  std::string error;
};
TriggerRecords split_trigger_records(std::string_view bytes);
// One framed record / a whole file.
std::string frame_trigger_record(std::string_view record_text);
std::string build_trigger_file(const std::vector<std::string>& record_texts);

// The fields of a record text ("^|^" f1 "^|^" f2 "^|^" ...). Refuses a text
// that does not begin with "^|^" or whose last field has no "^|^".
Parsed<std::vector<std::string_view>> split_record_fields(std::string_view record_text);
std::string join_record_fields(const std::vector<std::string_view>& fields);

// "]|["-ended items; "[null]]|[" (or an empty field) is the empty list.
// Text after the last "]|[" is taken as one more item.
std::vector<std::string_view> split_list_items(std::string_view field);
std::string join_list_items(const std::vector<std::string>& items);

struct ContactRef {
  std::string name, number;
  bool operator==(const ContactRef&) const = default;
};

struct BroadcastTrigger {
  int encoding = 0;
  int priority = 2;
  std::string keyword, message;
  std::vector<std::string> groups;
  bool contacts_only = false;  // "YES"
  std::vector<ContactRef> contacts;
};
struct ActionTrigger {
  int encoding = 0;
  std::string keyword, action;
  bool authenticated_only = false;  // "YES"
};
struct PreconfiguredMessage {
  int encoding = 0;
  std::string message;
  std::vector<std::string> groups;
};
struct AuthenticatedSender {
  std::string name, number;
  bool operator==(const AuthenticatedSender&) const = default;
};

// Record texts. The parses refuse a wrong field count, an "enc=" field that
// does not read and (broadcast) a contact list with an unpaired item; the
// YES/NO fields read "YES" as yes and anything else as no.
std::string build_broadcast_trigger(const BroadcastTrigger& trigger);
Parsed<BroadcastTrigger> parse_broadcast_trigger(std::string_view record_text);
std::string build_action_trigger(const ActionTrigger& trigger);
Parsed<ActionTrigger> parse_action_trigger(std::string_view record_text);
std::string build_preconfigured_message(const PreconfiguredMessage& message);
Parsed<PreconfiguredMessage> parse_preconfigured_message(std::string_view record_text);
std::string build_authenticated_sender(const AuthenticatedSender& sender);
Parsed<AuthenticatedSender> parse_authenticated_sender(std::string_view record_text);

// Whether a text can stand as a field (it holds no "^|^" and does not end
// in "^|", which would run into the field's end) or as a list item (the
// same for "]|[" and "]|", and a field's rule too). Builders do not check:
// their callers refuse such texts first.
bool fits_field(std::string_view text);
bool fits_item(std::string_view text);

// "enc=N" and back; the parse refuses anything but "enc=" and decimal digits.
std::string build_encoding_field(int encoding);
Parsed<int> parse_encoding_field(std::string_view field);
// The priority field: 1, 2 or 3; anything else is 2.
int parse_priority_field(std::string_view field);

}  // namespace smsgw::link
