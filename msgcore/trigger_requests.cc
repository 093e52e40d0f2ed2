// The front-end requests that change the trigger lists: add-sms, del-sms
// and edit-sms with "trigger" and the list ("sms", "preconf_sms",
// "auth-list", "ctrl_data"). Fields are the record's own, in its order;
// Unicode keywords and texts arrive in the submitted forms and are stored
// as hex. Replies as the front ends know them, the edits' "ERROR: " before
// their result included.
#include <algorithm>
#include <cstdio>

#include "msgcore/frontend_protocol.h"
#include "msgcore/trigger_text.h"
#include "msgcore/triggers.h"
#include "common-quillon/debug_log.h"

namespace msgcore {

namespace link = smsgw::link;

namespace {

// Each request is split into its command, the word "trigger" and a list name, and goes to the
// handler for that pair. A handler builds a record in stored form, copies the current list, checks
// it for readability, index and duplicates, changes the copy and passes it to replace(). Because
// only the copy is changed, a refused or failed request leaves the held list as it was. The sender
// functions also serve the address book's changes, so their results matter beyond the replies.
inline constexpr const char* kBroadcastExists = "ERROR:Broadcast Trigger Already Exists.";
inline constexpr const char* kActionExists = "ERROR:Action Trigger already exists.";
inline constexpr const char* kPreconfiguredExists = "ERROR:Pre Configured message already exists.";
// add_senders writes this text to the debug log and contact_changed drops it, so it does not
// become a reply there.
inline constexpr const char* kSenderExists = "Authenticate user already exists.";
// The 20 is plain text and does not follow kMaxAuthenticatedSenders; a change of that limit has to
// be made here too.
inline constexpr const char* kTooManySenders = "ERROR:Authenticate users exceeded max limit 20.";
inline constexpr const char* kEditPrefix = "ERROR: ";

// Every "^|^"-ended field of text.
std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> out;
  Tokenizer t(text);
  while (auto f = t.field()) out.push_back(*f);
  return out;
}

// The 1-based index K of a request; 0 when it does not read.
size_t index_of(std::string_view field) {
  int k = parse_request_number(field);
  return k > 0 ? static_cast<size_t>(k) : 0;
}

// A text the lists can hold and a deferred broadcast can carry.
bool storable(std::string_view text) {
  return link::fits_field(text) && text.find(")|(") == std::string_view::npos &&
         text.find('\0') == std::string_view::npos;
}

// An empty list passes, so a record without groups is accepted; an empty item in a list is not.
bool storable_items(const std::vector<std::string>& items) {
  return std::all_of(items.begin(), items.end(),
                     [](const std::string& i) { return !i.empty() && link::fits_item(i); });
}

// A broadcast trigger from the request's seven fields, texts in their
// stored form; nothing when the fields do not make one.
std::optional<link::BroadcastTrigger> broadcast_from(const std::vector<std::string_view>& f) {
  if (f.size() < 7) return std::nullopt;
  std::vector<std::string_view> seven(f.begin(), f.begin() + 7);
  // Joined again into a record so that the list file's own parser judges the request, and both
  // accept the same fields. Fields after the seventh are ignored.
  auto parsed = link::parse_broadcast_trigger(link::join_record_fields(seven));
  if (!parsed) return std::nullopt;
  link::BroadcastTrigger t = *parsed;
  auto keyword = stored_form(t.encoding, t.keyword);
  auto message = stored_form(t.encoding, t.message);
  // The checks apply to the converted texts, as these are what gets stored. A broadcast trigger
  // may have an empty message but not an empty keyword.
  if (!keyword || !message || keyword->empty() || !storable(*keyword) || !storable(*message) ||
      !storable_items(t.groups))
    return std::nullopt;
  for (const link::ContactRef& c : t.contacts)
    if (c.name.empty() || c.number.empty() || !link::fits_item(c.name) ||
        !link::fits_item(c.number))
      return std::nullopt;
  t.keyword = std::move(*keyword);
  t.message = std::move(*message);
  return t;
}

// Takes encoding, message and group list in that order. Unlike a broadcast trigger's, the message
// must not be empty.
std::optional<link::PreconfiguredMessage> preconfigured_from(
    const std::vector<std::string_view>& f) {
  if (f.size() < 3) return std::nullopt;
  auto encoding = link::parse_encoding_field(f[0]);
  if (!encoding) return std::nullopt;
  auto message = stored_form(*encoding, f[1]);
  if (!message || message->empty() || !storable(*message)) return std::nullopt;
  link::PreconfiguredMessage m{*encoding, std::move(*message), {}};
  for (std::string_view g : link::split_list_items(f[2])) m.groups.emplace_back(g);
  if (!storable_items(m.groups)) return std::nullopt;
  return m;
}

// except is the index of the record being edited, so that it does not clash with itself. Additions
// pass the list's size, which excludes nothing. Records that did not parse are skipped.
template <class Record, class Same>
bool taken_elsewhere(const TriggerList<Record>& list, size_t except, Same same) {
  for (size_t i = 0; i < list.size(); ++i)
    if (i != except && list.records[i] && same(*list.records[i])) return true;
  return false;
}

// Orders by name without regard to case, then by number compared as text, so "+10" comes before
// "+9".
bool sender_before(const link::AuthenticatedSender& a, const link::AuthenticatedSender& b) {
  std::string fa = fold_case(a.name), fb = fold_case(b.name);
  return fa != fb ? fa < fb : a.number < b.number;
}

}  // namespace

// The three leading words are compared exactly; what follows them goes to the handler untouched.
std::string Triggers::trigger_request(std::string_view request) {
  Tokenizer t(request);
  auto command = t.word();
  auto trigger = t.keyword();
  auto list = t.keyword();
  if (!command || !trigger || *trigger != "trigger" || !list) return kError;
  std::string_view rest = t.rest();
  if (*command == "add-sms") return add_request(*list, rest);
  if (*command == "del-sms") return delete_request(*list, rest);
  if (*command == "edit-sms") return edit_request(*list, rest);
  return kError;
}

std::string Triggers::add_request(std::string_view list, std::string_view rest) {
  if (list == "sms") return add_broadcast_trigger(rest);
  if (list == "preconf_sms") return add_preconfigured_request(rest);
  if (list == "auth-list") return add_senders(rest);
  return kError;  // action triggers are only edited
}

std::string Triggers::add_broadcast_trigger(std::string_view rest) {
  auto trigger = broadcast_from(fields_of(rest));
  if (!trigger) return kError;
  TriggerList<link::BroadcastTrigger> now = files_.broadcasts.current();
  // A list that could not be read is held as empty. Going on would replace the file with the new
  // record alone.
  if (!now.readable) return kError;
  if (taken_elsewhere(now, now.size(), [&](const link::BroadcastTrigger& b) {
        return equal_ignoring_case(b.keyword, trigger->keyword);
      }))
    return kBroadcastExists;
  // A full list is left unchanged and the reply is still kSuccess; add_sender answers a full list
  // with kTooManySenders instead.
  if (now.size() >= static_cast<size_t>(link::kMaxBroadcastTriggers)) return kSuccess;
  // The empty text is a placeholder that replace() fills from the record.
  now.append(*trigger, "");
  return files_.broadcasts.replace(std::move(now)) ? kSuccess : kError;
}

std::string Triggers::add_preconfigured_request(std::string_view rest) {
  auto message = preconfigured_from(fields_of(rest));
  return message ? append_preconfigured(*message) : kError;
}

// Two messages count as the same only when their stored texts are identical, case included;
// encoding and groups are not compared.
std::string Triggers::append_preconfigured(const link::PreconfiguredMessage& m) {
  TriggerList<link::PreconfiguredMessage> now = files_.preconfigured.current();
  if (!now.readable) return kError;
  if (taken_elsewhere(now, now.size(), [&](const link::PreconfiguredMessage& p) {
        return p.message == m.message;
      }))
    return kPreconfiguredExists;
  if (now.size() >= static_cast<size_t>(link::kMaxPreconfiguredMessages)) return kSuccess;
  now.append(m, "");
  return files_.preconfigured.replace(std::move(now)) ? kSuccess : kError;
}

std::string Triggers::add_senders(std::string_view rest) {
  auto f = fields_of(rest);
  // The fields are name and number in turn, and a last name without a number is ignored. A pair
  // that is refused is logged and the rest still go in, so the reply is kSuccess in any case.
  for (size_t i = 0; i + 1 < f.size(); i += 2) {
    std::string result = add_sender({std::string(f[i]), std::string(f[i + 1])});
    if (result != kSuccess)
      smsgw::diagnostic("debug: msgcore: auth-list: %s\n", result.c_str());
  }
  return kSuccess;
}

std::string Triggers::add_sender(const link::AuthenticatedSender& sender) {
  if (sender.name.empty() || sender.number.empty() || !storable(sender.name) ||
      !storable(sender.number))
    return kError;
  TriggerList<link::AuthenticatedSender> now = files_.senders.current();
  if (!now.readable) return kError;
  if (taken_elsewhere(now, now.size(), [&](const link::AuthenticatedSender& s) {
        return equal_ignoring_case(s.name, sender.name) && s.number == sender.number;
      }))
    return kSenderExists;
  if (now.size() >= static_cast<size_t>(link::kMaxAuthenticatedSenders)) return kTooManySenders;
  // Finds the first parsed record that sorts after the new sender; unparsed ones are passed over.
  // Adding B to A, C passes A, stops at C and inserts at 1. If none sorts after it, the sender
  // goes to the end.
  size_t at = 0;
  while (at < now.size() && (!now.records[at] || !sender_before(sender, *now.records[at]))) ++at;
  // Text and record go in at the same index, or every later pair would be shifted against each
  // other.
  now.texts.insert(now.texts.begin() + static_cast<std::ptrdiff_t>(at), "");
  now.records.insert(now.records.begin() + static_cast<std::ptrdiff_t>(at), sender);
  return files_.senders.replace(std::move(now)) ? kSuccess : kError;
}

// Removes every equal record and returns true only when one was found and the file was rewritten.
// contact_changed relies on this: it adds the edited contact only if the old one was really taken
// out.
bool Triggers::remove_sender(const link::AuthenticatedSender& sender) {
  TriggerList<link::AuthenticatedSender> now = files_.senders.current();
  bool found = false;
  for (size_t i = 0; i < now.size();) {
    // The index stays where it is after an erase, since the next record has moved into that place.
    if (now.records[i] && *now.records[i] == sender) {
      now.texts.erase(now.texts.begin() + static_cast<std::ptrdiff_t>(i));
      now.records.erase(now.records.begin() + static_cast<std::ptrdiff_t>(i));
      found = true;
    } else {
      ++i;
    }
  }
  return found && files_.senders.replace(std::move(now));
}

std::string Triggers::delete_request(std::string_view list, std::string_view rest) {
  auto f = fields_of(rest);
  // One body for both lists that are deleted by index. K counts from 1 and includes records that
  // did not parse, so such a record can be deleted too; K = 3 erases index 2.
  auto delete_at = [&](auto& file) -> std::string {
    auto now = file.current();
    size_t k = f.empty() ? 0 : index_of(f[0]);
    if (!now.readable || k == 0 || k > now.size()) return kError;
    now.texts.erase(now.texts.begin() + static_cast<std::ptrdiff_t>(k - 1));
    now.records.erase(now.records.begin() + static_cast<std::ptrdiff_t>(k - 1));
    return file.replace(std::move(now)) ? kSuccess : kError;
  };
  if (list == "sms") return delete_at(files_.broadcasts);
  if (list == "preconf_sms") return delete_at(files_.preconfigured);
  if (list == "auth-list") return delete_senders(rest);
  return kError;
}

// Works on name and number pairs, not on an index. Each contact also leaves the contact lists of
// the broadcast triggers, even if it was no authenticated sender. One missing sender makes the
// reply kError but does not stop the others.
std::string Triggers::delete_senders(std::string_view rest) {
  auto f = fields_of(rest);
  bool all_found = true;
  for (size_t i = 0; i + 1 < f.size(); i += 2) {
    link::AuthenticatedSender sender{std::string(f[i]), std::string(f[i + 1])};
    if (!remove_sender(sender)) all_found = false;
    remove_contact_from_broadcasts({sender.name, sender.number});
  }
  return all_found ? kSuccess : kError;
}

// The prefix goes before every result of an edit, kSuccess included; only an unknown list is
// answered with the bare kError.
std::string Triggers::edit_request(std::string_view list, std::string_view rest) {
  if (list == "sms") return kEditPrefix + edit_broadcast_trigger(rest);
  if (list == "preconf_sms") return kEditPrefix + edit_preconfigured_request(rest);
  if (list == "ctrl_data") return kEditPrefix + edit_action_trigger(rest);
  return kError;
}

std::string Triggers::edit_broadcast_trigger(std::string_view rest) {
  auto f = fields_of(rest);
  if (f.empty()) return kError;
  size_t k = index_of(f[0]);
  // The first field is K and the record's own fields follow. The empty check above is what makes
  // begin() + 1 valid.
  auto trigger = broadcast_from(std::vector<std::string_view>(f.begin() + 1, f.end()));
  TriggerList<link::BroadcastTrigger> now = files_.broadcasts.current();
  if (!trigger || !now.readable || k == 0 || k > now.size()) return kError;
  // Index k - 1 is left out of the comparison, so an edit may keep the trigger's own keyword.
  if (taken_elsewhere(now, k - 1, [&](const link::BroadcastTrigger& b) {
        return equal_ignoring_case(b.keyword, trigger->keyword);
      }))
    return kBroadcastExists;
  // Setting the record is enough, as replace() builds its text. A record that did not parse can be
  // repaired this way.
  now.records[k - 1] = *trigger;
  return files_.broadcasts.replace(std::move(now)) ? kSuccess : kError;
}

std::string Triggers::edit_preconfigured_request(std::string_view rest) {
  auto f = fields_of(rest);
  if (f.empty()) return kError;
  size_t k = index_of(f[0]);
  auto message = preconfigured_from(std::vector<std::string_view>(f.begin() + 1, f.end()));
  TriggerList<link::PreconfiguredMessage> now = files_.preconfigured.current();
  if (!message || !now.readable || k == 0 || k > now.size()) return kError;
  if (taken_elsewhere(now, k - 1, [&](const link::PreconfiguredMessage& p) {
        return p.message == message->message;
      }))
    return kPreconfiguredExists;
  now.records[k - 1] = *message;
  return files_.preconfigured.replace(std::move(now)) ? kSuccess : kError;
}

// The fields are encoding, action, keyword and the authentication choice. The record is found by
// its action, not by an index.
std::string Triggers::edit_action_trigger(std::string_view rest) {
  auto f = fields_of(rest);
  if (f.size() < 4) return kError;
  auto encoding = link::parse_encoding_field(f[0]);
  if (!encoding) return kError;
  auto keyword = stored_form(*encoding, f[2]);
  if (!keyword || keyword->empty() || !storable(*keyword)) return kError;
  TriggerList<link::ActionTrigger> now = files_.actions.current();
  if (!now.readable) return kError;
  size_t at = now.size();
  // at stays at the list's size when no record has the action; with several, the last one is
  // taken.
  for (size_t i = 0; i < now.size(); ++i)
    if (now.records[i] && now.records[i]->action == f[1]) at = i;
  if (at == now.size()) return kError;
  if (taken_elsewhere(now, at, [&](const link::ActionTrigger& a) {
        return equal_ignoring_case(a.keyword, *keyword);
      }))
    return kActionExists;
  // Safe to dereference because at was set only where a record exists. Editing in place keeps the
  // members that the request does not carry.
  link::ActionTrigger& action = *now.records[at];
  action.encoding = *encoding;
  action.keyword = std::move(*keyword);
  // Only the exact text "YES" turns this on; anything else turns it off.
  action.authenticated_only = f[3] == "YES";
  return files_.actions.replace(std::move(now)) ? kSuccess : kError;
}

}  // namespace msgcore
