// The action triggers: adding and deleting contacts and groups and adding
// preconfigured messages by SMS. Parameters follow the keyword and its
// separator, themselves separated by ":" or ";"; those of a Unicode message
// are hex groups, one character each (the low byte of its code).
#include <cstdio>

#include "msgcore/trigger_text.h"
#include "msgcore/triggers.h"
#include "common-quillon/debug_log.h"

namespace msgcore {

using namespace smsgw::link;

namespace {

// Longer names are cut, not refused: nightshiftXYZ creates or finds nightshift.
inline constexpr size_t kMaxSmsGroupName = 10;

// text split at ":" or ";" into at most count pieces (the last keeps the
// rest).
std::vector<std::string_view> pieces_of(std::string_view text, size_t count) {
  // With a count of 3, "a:b;c:d" gives a, b and "c:d". There is always at least one piece, empty
  // for an empty text. The pieces are views into text and must not outlive it.
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    size_t at = text.find_first_of(":;");
    if (at == std::string_view::npos) break;
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  out.push_back(text);
  return out;
}

// The separators of a Unicode text back in their hex form.
std::string separators_to_hex(std::string_view text) {
  // The parameters arrive with their separators as plain characters so that they can be split, but
  // a stored message needs hex throughout: "00480049:0021" becomes "00480049003a0021".
  std::string out;
  for (char c : text) {
    if (c == ':')
      out += "003a";
    else if (c == ';')
      out += "003b";
    else
      out += c;
  }
  return out;
}

}  // namespace

struct Triggers::Parameters {
  std::vector<std::string> pieces;  // decoded; empty when none were given
  std::string whole;                // the parameter text as stored for a message
};

// Returns true with p left empty when nothing follows the keyword, which the actions take as "use
// the sender". Returns false when a piece is not valid hex; p may then be partly filled and must
// not be used.
bool Triggers::decode_parameters(const TriggerInput& input, const KeywordSplit& split,
                                 Parameters& p) {
  if (!split.has_parameters || split.parameters.empty()) return true;
  // Encodings from 2 upwards carry hex groups, the lower ones plain text.
  const bool unicode = input.encoding >= 2;
  p.whole = unicode ? separators_to_hex(split.parameters) : std::string(split.parameters);
  for (std::string_view piece : pieces_of(split.parameters, 3)) {
    if (!unicode) {
      p.pieces.emplace_back(piece);
      continue;
    }
    auto text = text_from_hex(piece);
    if (!text) {
      smsgw::diagnostic("debug: msgcore: trigger parameters: %s\n", text.error().c_str());
      return false;
    }
    p.pieces.push_back(std::move(*text));
  }
  return true;
}

// Runs the chosen action and returns what to report. Except for delete_entry, which names the form
// it found, that is the action itself even if the book or the groups turned the change down; such
// results only reach the log.
TriggerAction Triggers::run_action(const TriggerInput& input, Decision& d) {
  Parameters p;
  // Decoding comes before any change, so broken hex leaves everything as it was.
  if (!decode_parameters(input, d.split, p)) return TriggerAction::nothing;
  switch (d.action) {
    case TriggerAction::add_entry:
      add_entry(input, p);
      return d.action;
    case TriggerAction::add_group:
      add_group(p);
      return d.action;
    case TriggerAction::add_preconfigured:
      // An empty message is not stored. A stored one starts without groups.
      if (!p.whole.empty())
        smsgw::diagnostic("debug: msgcore: ADDPRECONFSMS: %s\n",
                     append_preconfigured({d.entry.action->encoding, p.whole, {}}).c_str());
      return d.action;
    case TriggerAction::delete_entry:
      return delete_entry(input, p);
    case TriggerAction::delete_group:
      delete_group(p);
      return d.action;
    default:
      return TriggerAction::nothing;
  }
}

void Triggers::add_entry(const TriggerInput& input, const Parameters& p) {
  // Name and number, a name for the sender's number, or the sender alone.
  std::string name, number;
  if (p.pieces.empty()) {
    name = number = input.sender;
  } else if (p.pieces.size() == 1) {
    name = p.pieces[0];
    number = input.sender;
  } else {
    name = p.pieces[0];
    number = p.pieces[1];
    // The split forgets which separator stood here, so "A:1;2" gives the number "1:2".
    if (p.pieces.size() > 2) number += ":" + p.pieces[2];  // a third piece belongs to it
  }
  // "0" stands for a sender without a number, such as a name, and must not become a contact.
  if (number == "0") {
    smsgw::diagnostic("debug: msgcore: ADDENTRY: the sender has no number to add\n");
    return;
  }
  auto added = s_.book.add(name, number, "");
  smsgw::diagnostic("debug: msgcore: ADDENTRY %s: %s\n", name.c_str(), added.message);
}

void Triggers::add_group(const Parameters& p) {
  if (p.pieces.empty() || p.pieces[0].empty()) return;
  std::string group = p.pieces[0].substr(0, kMaxSmsGroupName);
  auto created = s_.groups.create(group);
  // A group that already exists is not an error: create then yields no group and the existing one
  // is used.
  Group* g = created.group ? created.group : s_.groups.find(group);
  if (!g) {
    smsgw::diagnostic("debug: msgcore: ADDGROUP %s: %s\n", group.c_str(),
                 created.message ? created.message : "group limit reached");
    return;
  }
  // The keyword with a group name alone just creates the group.
  if (p.pieces.size() < 2 || p.pieces[1].empty()) return;
  const std::string& name = p.pieces[1];
  const Entry* entry = nullptr;
  if (p.pieces.size() > 2 && !p.pieces[2].empty()) {
    auto added = s_.book.add(name, p.pieces[2], "");
    // If the book does not add the contact, an existing entry with this name and number becomes
    // the member.
    entry = added.entry ? added.entry : s_.book.find(name, p.pieces[2]);
  } else {
    auto named = s_.book.entries_named(name);
    if (!named.empty()) entry = named.front();
  }
  // The group stays even when no contact is found for it.
  if (!entry) {
    smsgw::diagnostic("debug: msgcore: ADDGROUP %s: no entry %s\n", group.c_str(),
                 name.c_str());
    return;
  }
  smsgw::diagnostic("debug: msgcore: ADDGROUP %s: %s\n", group.c_str(),
               s_.groups.add_member(g, entry, false));
}

// Removes a contact from the groups, the book and the trigger lists. The strings are copied first
// because entry cannot be used once the book has removed it, and the trigger lists still need its
// name and number.
void Triggers::remove_entry(Entry* entry) {
  std::string name(entry->name), number(entry->number), description(entry->description);
  Entry gone{name, number, description, nullptr};
  // Groups hold pointers to entries, so they have to let go before the book removes this one.
  s_.groups.remove_entry_everywhere(entry);
  s_.book.remove(entry);
  contact_changed(gone, nullptr);
}

// The number of pieces picks the form: none deletes the sender's own entry, one deletes by name,
// more delete by name and number, or by number if the name is empty. The returned form is the same
// whether or not an entry was found.
TriggerAction Triggers::delete_entry(const TriggerInput& input, const Parameters& p) {
  // Deleting by number takes only the first entry that has it, unlike deleting by name.
  auto first_numbered = [&](std::string_view number) -> Entry* {
    auto found = s_.book.entries_numbered(number);
    return found.empty() ? nullptr : const_cast<Entry*>(found.front());
  };
  if (p.pieces.empty()) {
    if (input.sender == "0") return TriggerAction::delete_entry_by_number;
    if (Entry* e = first_numbered(input.sender)) remove_entry(e);
    return TriggerAction::delete_entry_by_number;
  }
  if (p.pieces.size() == 1) {
    // Every entry of that name.
    for (;;) {
      // Looked up afresh on each pass, since removing an entry makes the previous result stale.
      auto named = s_.book.entries_named(p.pieces[0]);
      if (named.empty()) break;
      remove_entry(const_cast<Entry*>(named.front()));
    }
    return TriggerAction::delete_entry_by_name;
  }
  std::string number = p.pieces[1];
  if (p.pieces.size() > 2) number += ":" + p.pieces[2];
  if (p.pieces[0].empty()) {
    if (Entry* e = first_numbered(number)) remove_entry(e);
    return TriggerAction::delete_entry_by_number;
  }
  if (Entry* e = s_.book.find(p.pieces[0], number)) remove_entry(e);
  return TriggerAction::delete_entry;
}

void Triggers::delete_group(const Parameters& p) {
  if (p.pieces.empty() || p.pieces[0].empty()) return;
  std::string name = p.pieces[0];
  const char* result = s_.groups.remove(name);
  // The trigger lists drop the group only if it was really removed; the empty new name tells them
  // it is gone.
  if (std::string_view(result) == kSuccess) group_changed(name, "");
}

}  // namespace msgcore
