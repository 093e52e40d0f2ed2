// Groups: named lists of address-book entries, at most 50, ordered by name
// without regard to letter case. A group's number is its 1-based position
// in that order; the stored book refers to groups by these numbers. Members
// are plain pointers into the AddressBook, which must outlive the groups;
// an entry leaves every group (remove_entry_everywhere) before the book
// removes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgcore/address_book.h"

namespace msgcore {

inline constexpr int kMaxGroups = 50;
inline constexpr size_t kMaxGroupNameLength = 50;

inline constexpr const char* kGroupExists = "ERROR:Group Already exists with the name";
inline constexpr const char* kGroupSearchFailed = "ERROR:Search is Insucessfull";
inline constexpr const char* kGroupMissing = "ERROR:Group name doesnot exist";
// The member requests and the adds made while adding an entry or loading
// report an existing membership with these two texts (two blanks / one).
inline constexpr const char* kAlreadyMemberRequest = "ERROR:Contact is already in  the group";
inline constexpr const char* kAlreadyMember = "ERROR:Contact is already in the group";
inline constexpr const char* kNotMember = "ERROR:Key is not Present";
inline constexpr const char* kNoGroups = "ERROR:No elements are there in group";
inline constexpr const char* kGroupNotFound = "ERROR:Element Not Found in the Group";
inline constexpr const char* kGroupDoesNotExist = "ERROR:Group Doesnot Exist";

struct Group {
  std::string name;
  std::vector<const Entry*> members;  // by key ignoring case, then other field
};

class Groups {
 public:
  explicit Groups(const AddressBook& book) : book_(book) {}

  int size() const { return static_cast<int>(groups_.size()); }
  const std::vector<std::unique_ptr<Group>>& all() const { return groups_; }

  // Null message means the 50-group limit refused it (no message set).
  struct CreateResult {
    const char* message;  // kSuccess, kGroupExists, kError (bad name), or null
    Group* group;
  };
  // enforce_limit false is for a rename, which replaces one group.
  CreateResult create(std::string_view name, bool enforce_limit = true);

  // The group of that name (equal length, letter case ignored), or null.
  Group* find(std::string_view name) const;

  // 1-based number of a group, 0 when not held.
  int number_of(const Group* group) const;

  // Adds an entry in member order. request_message chooses the two-blank
  // text of the member requests over the one-blank one.
  const char* add_member(Group* group, const Entry* entry, bool request_message);
  const char* add_member(std::string_view group_name, const Entry* entry);

  // Appends every entry of the book in index order, no duplicate check.
  void add_every_entry(Group* group);

  const char* remove_member(Group* group, const Entry* entry);

  // Takes entry out of every group; with replacement, puts that entry in
  // its place (in member order).
  void remove_entry_everywhere(const Entry* entry, const Entry* replacement = nullptr);

  // True when the group holds this very entry.
  static bool holds(const Group& group, const Entry* entry);

  const char* remove(std::string_view name);
  const char* rename(std::string_view old_name, std::string_view new_name);

  void clear() { groups_.clear(); }

 private:
  bool member_before(const Entry* a, const Entry* b) const;
  void insert_member(Group* group, const Entry* entry);

  const AddressBook& book_;
  std::vector<std::unique_ptr<Group>> groups_;
};

}  // namespace msgcore
