// The trigger lists follow the address book and the groups: a deleted
// contact leaves the broadcast contact lists and the authenticated senders,
// an edited one is replaced there; a deleted group leaves the group lists
// of the broadcast triggers and the preconfigured messages, a renamed one
// is renamed there.
#include <algorithm>
#include <cstdio>

#include "msgcore/triggers.h"
#include "common-quillon/debug_log.h"

namespace msgcore {

using namespace smsgw::link;

namespace {

// Applies change to every parsed record of the list; rewrites the file when
// some record changed.
template <class Record, class Change>
void rewrite_list(TriggerListFile<Record>& file, Change change) {
  TriggerList<Record> list = file.current();
  bool changed = false;
  for (auto& record : list.records)
    if (record && change(*record)) changed = true;
  if (changed && !file.replace(std::move(list)))
    smsgw::diagnostic("debug: msgcore: references in %s not rewritten\n", file.path());
}

bool rename_in(std::vector<std::string>& groups, std::string_view old_name,
               std::string_view new_name) {
  bool changed = false;
  for (auto it = groups.begin(); it != groups.end();) {
    if (!equal_ignoring_case(*it, old_name)) {
      ++it;
      continue;
    }
    changed = true;
    if (new_name.empty()) {
      it = groups.erase(it);
    } else {
      it->assign(new_name);
      ++it;
    }
  }
  return changed;
}

}  // namespace

void Triggers::remove_contact_from_broadcasts(const ContactRef& contact) {
  rewrite_list(files_.broadcasts, [&](BroadcastTrigger& t) {
    auto before = t.contacts.size();
    std::erase(t.contacts, contact);
    if (t.contacts.size() == before) return false;
    t.contacts_only = !t.contacts.empty();
    return true;
  });
}

void Triggers::contact_changed(const Entry& old_entry, const Entry* new_entry) {
  ContactRef old_ref{std::string(old_entry.name), std::string(old_entry.number)};
  AuthenticatedSender old_sender{old_ref.name, old_ref.number};
  if (!new_entry) {
    remove_contact_from_broadcasts(old_ref);
    (void)remove_sender(old_sender);
    return;
  }
  ContactRef new_ref{std::string(new_entry->name), std::string(new_entry->number)};
  if (new_ref == old_ref) return;
  rewrite_list(files_.broadcasts, [&](BroadcastTrigger& t) {
    bool changed = false;
    for (ContactRef& c : t.contacts)
      if (c == old_ref) {
        c = new_ref;
        changed = true;
      }
    return changed;
  });
  if (remove_sender(old_sender)) (void)add_sender({new_ref.name, new_ref.number});
}

void Triggers::group_changed(std::string_view old_name, std::string_view new_name) {
  rewrite_list(files_.broadcasts,
               [&](BroadcastTrigger& t) { return rename_in(t.groups, old_name, new_name); });
  rewrite_list(files_.preconfigured, [&](PreconfiguredMessage& m) {
    return rename_in(m.groups, old_name, new_name);
  });
}

}  // namespace msgcore
