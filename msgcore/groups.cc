// Group list and member lists.
#include "msgcore/groups.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace msgcore {

namespace {

// Keeps the groups sorted by name and the members of each group sorted by book key, both without
// regard to ASCII case. Groups owns the Group objects through unique_ptr, so a Group pointer
// survives insertions but not the group's removal or renaming. Members are plain pointers into the
// address book, so an entry must leave its groups before the book drops it. Results are reported
// as message constants.
int fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The first differing character decides, and otherwise the shorter text comes first: "ab" sorts
// before "ABC", and "AB" equals "ab".
int compare_folded(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = fold(static_cast<unsigned char>(a[i]));
    int y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Line breaks are refused because the group listing separates names by them.
bool group_name_valid(std::string_view name) {
  return !name.empty() && name.size() <= kMaxGroupNameLength &&
         name.find('\n') == std::string_view::npos && name.find('\r') == std::string_view::npos;
}

}  // namespace

// A null message marks the group limit, which is tested before the duplicate. Inserting before the
// first greater name keeps the list sorted.
Groups::CreateResult Groups::create(std::string_view name, bool enforce_limit) {
  if (!group_name_valid(name)) return {kError, nullptr};
  if (enforce_limit && size() >= kMaxGroups) return {nullptr, nullptr};
  if (find(name)) return {kGroupExists, nullptr};
  auto at = std::find_if(groups_.begin(), groups_.end(),
                         [&](const auto& g) { return compare_folded(g->name, name) > 0; });
  auto group = std::make_unique<Group>();
  group->name = std::string(name);
  Group* raw = group.get();
  groups_.insert(at, std::move(group));
  return {kSuccess, raw};
}

Group* Groups::find(std::string_view name) const {
  for (const auto& g : groups_)
    if (g->name.size() == name.size() && compare_folded(g->name, name) == 0) return g.get();
  return nullptr;
}

// Positions count from 1, so 0 can mean that the group is not in the list.
int Groups::number_of(const Group* group) const {
  for (size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i].get() == group) return static_cast<int>(i) + 1;
  return 0;
}

bool Groups::holds(const Group& group, const Entry* entry) {
  return std::find(group.members.begin(), group.members.end(), entry) != group.members.end();
}

bool Groups::member_before(const Entry* a, const Entry* b) const {
  int c = compare_folded(book_.key_of(*a), book_.key_of(*b));
  if (c != 0) return c < 0;
  return book_.other_of(*a) < book_.other_of(*b);
}

// Needs a list already sorted by member_before and does not look for duplicates; callers check
// holds first.
void Groups::insert_member(Group* group, const Entry* entry) {
  auto at = std::upper_bound(group->members.begin(), group->members.end(), entry,
                             [&](const Entry* a, const Entry* b) { return member_before(a, b); });
  group->members.insert(at, entry);
}

// Accepts a null group, so the overload below can pass on the result of find directly. Membership
// goes by pointer, not by text.
const char* Groups::add_member(Group* group, const Entry* entry, bool request_message) {
  if (!group) return kGroupMissing;
  if (!entry) return kKeyNotFound;
  if (holds(*group, entry)) return request_message ? kAlreadyMemberRequest : kAlreadyMember;
  insert_member(group, entry);
  return kSuccess;
}

const char* Groups::add_member(std::string_view group_name, const Entry* entry) {
  return add_member(find(group_name), entry, false);
}

// Appends in book order without a membership check.
void Groups::add_every_entry(Group* group) {
  for (const Entry* e : book_.ordered()) group->members.push_back(e);
}

const char* Groups::remove_member(Group* group, const Entry* entry) {
  if (!group) return kGroupMissing;
  auto it = std::find(group->members.begin(), group->members.end(), entry);
  if (!entry || it == group->members.end()) return kNotMember;
  group->members.erase(it);
  return kSuccess;
}

// A replacement goes only into groups that held entry, at its own sorted place, and not where it
// is already a member.
void Groups::remove_entry_everywhere(const Entry* entry, const Entry* replacement) {
  for (auto& g : groups_) {
    auto it = std::find(g->members.begin(), g->members.end(), entry);
    if (it == g->members.end()) continue;
    g->members.erase(it);
    if (replacement && !holds(*g, replacement)) insert_member(g.get(), replacement);
  }
}

const char* Groups::remove(std::string_view name) {
  if (groups_.empty()) return kNoGroups;
  Group* g = find(name);
  if (!g) return kGroupNotFound;
  groups_.erase(groups_.begin() + (number_of(g) - 1));
  std::cerr << kSuccess << "\n";
  return kSuccess;
}

const char* Groups::rename(std::string_view old_name, std::string_view new_name) {
  Group* old_group = find(old_name);
  if (!old_group) return kGroupDoesNotExist;
  if (!group_name_valid(new_name)) return kError;
  Group* same = find(new_name);
  if (same && same != old_group) return kGroupExists;
  // Renaming to another spelling of its own name: take the group out first
  // so the new spelling is not refused as existing.
  std::vector<const Entry*> members = std::move(old_group->members);
  // This destroys the old Group, so new_name must not be a view of its name. The checks above have
  // ruled out a bad name and a clash, and the limit is off, so create returns a group to take the
  // members.
  groups_.erase(groups_.begin() + (number_of(old_group) - 1));
  CreateResult created = create(new_name, false);
  created.group->members = std::move(members);
  return kSuccess;
}

}  // namespace msgcore
