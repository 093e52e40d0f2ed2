// The stored address book under /var/AddressBook and its formats.
//
// Address_Book, one record per entry:
//   key "^|^" other "^|^" description "^|^" groups "^|^" "\n"
// where groups is the 1-based number of every group holding the entry,
// each followed by ",". A description with line breaks continues over the
// following lines. Records are kept in byte order of their whole text (a
// multi-line record is sorted as one, so a description is never torn).
//
// groups: one group name a line, in group order. sort_status / sort_bootup:
// "0\n" (keyed by name) or "1\n" (keyed by number).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgcore/address_book.h"
#include "msgcore/groups.h"

namespace msgcore {

inline constexpr const char* kBookPath = "/var/AddressBook/Address_Book";
inline constexpr const char* kGroupsPath = "/var/AddressBook/groups";
inline constexpr const char* kSortStatusPath = "/var/AddressBook/sort_status";
inline constexpr const char* kSortBootupPath = "/var/AddressBook/sort_bootup";
inline constexpr const char* kTempBookPath = "/var/AddressBook/Temp_Address_Book";
inline constexpr const char* kTempGroupsPath = "/var/AddressBook/temp_groups";
inline constexpr const char* kInitAddressBookPath = "/var/run/init_address_book";

// Longest line piece read from Address_Book and from groups; a longer line
// arrives as several pieces, as a fixed line buffer gives it.
inline constexpr size_t kBookLineLimit = 499;
inline constexpr size_t kGroupLineLimit = 51;

struct BookRecord {
  std::string first;   // the key of the mode the file was saved in
  std::string second;  // the other field
  std::string description;
  std::vector<int> groups;  // 1-based group numbers
};

// Records of an Address_Book file. Lines that are only a newline are
// skipped; a record needs two "^|^" on its first line, later lines are
// joined to its description up to the next line holding "^|^".
std::vector<BookRecord> parse_book_file(std::string_view bytes);

// The same records without copies: fn(first, second, description, groups
// text) for each, the views valid only during the call.
void for_each_book_record(
    std::string_view bytes,
    const std::function<void(std::string_view, std::string_view, std::string_view, std::string_view)>& fn);
std::vector<int> parse_group_numbers(std::string_view text);
std::vector<std::string> parse_group_names(std::string_view bytes);

std::string render_book_record(std::string_view first, std::string_view second,
                               std::string_view description, const std::vector<int>& groups);
// Every entry in index order, key first (or, swapped, the other field
// first), then the records sorted by their bytes.
std::string render_book_file(const AddressBook& book, const Groups& groups, bool swapped);
std::string render_group_names(const Groups& groups);

// "0"/"1" first character of a mode file; nothing when missing or other.
std::optional<KeyMode> read_mode_file(std::string_view appliance_path);
std::string render_mode(KeyMode mode);

// Fills the (cleared) book and groups from the files, the first field read
// as the key of mode. Missing files give an empty book or no groups.
void load_book(AddressBook& book, Groups& groups, KeyMode mode, std::string_view book_path,
               std::string_view groups_path);

// Start-up loading: mode from sort_bootup (name mode when missing) written
// to sort_status, then the stored files; ends by deleting
// /var/run/init_address_book.
void load_book_at_startup(AddressBook& book, Groups& groups);

// "save-address-book": sort_bootup, Address_Book, groups, then the trigger
// working files copied back. False (and Address_Book unchanged) when the
// book cannot be written.
bool save_book(const AddressBook& book, const Groups& groups);

// "sort-address-book" with the requested mode text: "ERROR" cases give
// false and change nothing.
bool change_key_mode(AddressBook& book, Groups& groups, std::string_view mode_text);

// The trigger lists with their working copies: "<file>" and "<file>_tmp".
inline constexpr const char* kTriggerFiles[] = {
    "/var/config/trigger_ctrl", "/var/config/trigger_broadcast", "/var/config/preconf_sms",
    "/var/config/authenticate_list"};

}  // namespace msgcore
