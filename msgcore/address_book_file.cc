// Loading, saving and re-keying the stored address book.
#include "msgcore/address_book_file.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <list>
#include <unordered_map>

#include "msgcore/files.h"

namespace msgcore {

namespace {

// Turns the address book and its groups into the bytes of the stored files and back. Reading runs
// through walk_book_records, which cuts the bytes into records for both parse_book_file and
// load_book. load_book fills the groups first, because a record names its groups by number, and
// then feeds the records to an AddressBook::Loader. Writing renders the entries one by one and
// sorts the whole records. change_key_mode joins both directions: it writes a temporary book with
// the fields swapped and loads it under the other mode.
constexpr std::string_view kSep = "^|^";

// Splits bytes into line pieces of at most limit characters (newline kept
// when the piece ends the line).
std::vector<std::string_view> line_pieces(std::string_view bytes, size_t limit) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t nl = bytes.find('\n', at);
    size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
    // With the limit of 51, a line of 60 characters and a newline comes out as pieces of 51 and 10
    // bytes, which parse_group_names takes as two names of 51 and 9 characters.
    size_t len = std::min(end - at, limit);
    out.push_back(bytes.substr(at, len));
    at += len;
  }
  return out;
}


// Compares addresses, not text. load_book uses it to tell a view into the file's bytes from one
// into the scratch string of the walk.
bool within(std::string_view outer, std::string_view inner) {
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

}  // namespace

// A piece counts only when from_chars consumes all of it and the number is above zero: "1,3,"
// gives 1 and 3, while "2x", "0" and an empty piece are dropped. No upper bound is checked here.
std::vector<int> parse_group_numbers(std::string_view text) {
  std::vector<int> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t comma = text.find(',', at);
    std::string_view piece = text.substr(at, comma == std::string_view::npos ? text.npos : comma - at);
    int n = 0;
    auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (ec == std::errc() && p == piece.data() + piece.size() && n > 0) out.push_back(n);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return out;
}

namespace {

// The record walk, with the caller's function inlined (the loader calls it
// once per record).
template <class Fn>
void walk_book_records(std::string_view bytes, Fn&& fn) {
  size_t at = 0;
  // One scratch string serves every multi-line record, so views into it last only until the next
  // such record.
  std::string joined;
  while (at < bytes.size()) {
    size_t nl = bytes.find('\n', at);
    size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
    size_t len = std::min(end - at, kBookLineLimit);
    std::string_view text = bytes.substr(at, len);
    at += len;
    if (text == "\n") continue;
    size_t a = text.find(kSep);
    // When the first separator is missing, b becomes npos as well, so the one test of b below
    // covers both.
    size_t b = a == text.npos ? a : text.find(kSep, a + 3);
    if (b == text.npos) continue;  // not the start of a record
    size_t c = text.find(kSep, b + 3);
    if (c == text.npos) {
      // A description with line breaks: join the following lines up to one
      // that holds a separator.
      joined.assign(text);
      while (at < bytes.size()) {
        nl = bytes.find('\n', at);
        end = nl == std::string_view::npos ? bytes.size() : nl + 1;
        len = std::min(end - at, kBookLineLimit);
        std::string_view next = bytes.substr(at, len);
        at += len;
        joined.append(next);
        if (next.find(kSep) != std::string_view::npos) break;
      }
      text = joined;
      // joined begins with the first piece, so a and b still mark the same separators and only c
      // is searched again. It stays npos when the bytes ran out before another separator came.
      c = text.find(kSep, b + 3);
    }
    std::string_view first = text.substr(0, a);
    std::string_view second = text.substr(a + 3, b - a - 3);
    if (c == text.npos) {
      // Without a third separator everything after the second is description, less one final
      // newline, and the record has no groups.
      std::string_view rest = text.substr(b + 3);
      if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
      fn(first, second, rest, {});
      continue;
    }
    // Without a fourth separator the groups text runs to the end of the record's text, a newline
    // included.
    size_t d = text.find(kSep, c + 3);
    fn(first, second, text.substr(b + 3, c - b - 3),
       text.substr(c + 3, d == text.npos ? text.npos : d - c - 3));
  }
}

}  // namespace

void for_each_book_record(
    std::string_view bytes,
    const std::function<void(std::string_view, std::string_view, std::string_view, std::string_view)>& fn) {
  walk_book_records(bytes, fn);
}

std::vector<BookRecord> parse_book_file(std::string_view bytes) {
  std::vector<BookRecord> out;
  for_each_book_record(bytes, [&](std::string_view first, std::string_view second,
                                  std::string_view description, std::string_view groups) {
    // The fields are copied because the views may point into the walk's scratch string.
    out.push_back({std::string(first), std::string(second), std::string(description),
                   parse_group_numbers(groups)});
  });
  return out;
}

std::vector<std::string> parse_group_names(std::string_view bytes) {
  std::vector<std::string> out;
  for (std::string_view piece : line_pieces(bytes, kGroupLineLimit)) {
    if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

// The fields "Ann", "555", "x" and groups 1 and 3 give "Ann^|^555^|^x^|^1,3,^|^" and a newline.
// With no groups the last two separators stand side by side, which the walk reads back as an empty
// groups text.
std::string render_book_record(std::string_view first, std::string_view second,
                               std::string_view description, const std::vector<int>& groups) {
  std::string out;
  out.append(first).append(kSep).append(second).append(kSep).append(description).append(kSep);
  for (int g : groups) out.append(std::to_string(g)).append(",");
  out.append(kSep).append("\n");
  return out;
}

std::string render_book_file(const AddressBook& book, const Groups& groups, bool swapped) {
  std::vector<std::string> records;
  records.reserve(book.size());
  const auto& all_groups = groups.all();
  // One pass over the groups gives each member a bit mask, so the groups need not be searched for
  // every entry. Bit g is the group at index g, stored as number g + 1: a member of the first and
  // third groups has mask 5 and is stored with "1,3,". The shift needs g below 64.
  std::unordered_map<const Entry*, uint64_t> memberships;
  for (size_t g = 0; g < all_groups.size(); ++g)
    for (const Entry* m : all_groups[g]->members) memberships[m] |= uint64_t{1} << g;
  for (const Entry* e : book.ordered()) {
    std::vector<int> numbers;
    auto found = memberships.find(e);
    uint64_t mask = found == memberships.end() ? 0 : found->second;
    for (size_t g = 0; mask != 0; ++g, mask >>= 1)
      if (mask & 1) numbers.push_back(static_cast<int>(g) + 1);
    std::string_view key = book.key_of(*e);
    std::string_view other = book.other_of(*e);
    // Swapped records start with the field that is the key under the other mode, which is how
    // load_book reads them there.
    records.push_back(swapped ? render_book_record(other, key, e->description, numbers)
                              : render_book_record(key, other, e->description, numbers));
  }
  // Byte order of whole records, each compared without its final newline
  // (the order a line sort gives single-line records).
  std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    // Each record ends in the newline from render_book_record, so size() - 1 cannot wrap. The
    // result can differ from index order, which ignores case in name mode: "Bob" comes before
    // "ann" here.
    return std::string_view(a).substr(0, a.size() - 1) < std::string_view(b).substr(0, b.size() - 1);
  });
  std::string out;
  for (const auto& r : records) out += r;
  return out;
}

std::string render_group_names(const Groups& groups) {
  std::string out;
  for (const auto& g : groups.all()) out.append(g->name).append("\n");
  return out;
}

std::optional<KeyMode> read_mode_file(std::string_view appliance_path) {
  auto bytes = read_whole_file(appliance_path);
  if (!bytes || bytes->empty()) return std::nullopt;
  if ((*bytes)[0] == '0') return KeyMode::by_name;
  if ((*bytes)[0] == '1') return KeyMode::by_number;
  return std::nullopt;
}

std::string render_mode(KeyMode mode) { return mode == KeyMode::by_name ? "0\n" : "1\n"; }

void load_book(AddressBook& book, Groups& groups, KeyMode mode, std::string_view book_path,
               std::string_view groups_path) {
  groups.clear();
  // The mode is set before the loader is made, since it decides which field is the key and how
  // keys compare.
  book.clear(mode);
  if (auto bytes = read_whole_file(groups_path))
    for (const std::string& name : parse_group_names(*bytes)) {
      if (groups.size() >= kMaxGroups) break;
      (void)groups.create(name);
    }
  auto read = read_whole_file(book_path);
  if (!read) return;
  // The book keeps the file's bytes: its entries' texts point into them.
  AddressBook::LoadStorage storage;
  // Behind the pointer the string object keeps its address when storage changes hands, so the
  // views hold even for a short file whose bytes sit inside the string object itself.
  storage.file = std::make_unique<std::string>(std::move(*read));
  const std::string* bytes = storage.file.get();
  std::list<std::string>& joined_records = storage.joined;
  // The shortest record line is nine bytes: room for every record without
  // counting the lines first.
  AddressBook::Loader loader(book, bytes->size() / 9 + 1);
  // Member counts, for lists sized before the entries arrive.
  std::vector<size_t> sizes(groups.size(), 0);
  bool by_name = mode == KeyMode::by_name;
  walk_book_records(*bytes, [&](std::string_view first, std::string_view second,
                                std::string_view description, std::string_view numbers) {
    AddressBook::LoadItem item;
    item.name = by_name ? first : second;
    item.number = by_name ? second : first;
    item.description = description;
    size_t i = 0;
    while (i < numbers.size()) {
      // Reading stops once g reaches 1000, so a long run of digits cannot overflow: "12345," stops
      // at 1234, and the rest is skipped up to the comma.
      int g = 0;
      bool digits = false;
      for (; i < numbers.size() && numbers[i] >= '0' && numbers[i] <= '9' && g < 1000; ++i, digits = true)
        g = g * 10 + (numbers[i] - '0');
      while (i < numbers.size() && numbers[i] != ',') ++i;
      ++i;
      // The range test comes before the shift and ties each bit to an existing group. The mask
      // test lets a repeated number, as in "2,2,", count once in sizes.
      if (digits && g >= 1 && g <= groups.size() && !(item.groups & (uint64_t{1} << (g - 1)))) {
        item.groups |= uint64_t{1} << (g - 1);
        ++sizes[g - 1];
      }
    }
    // A record joined from several lines lives in a scratch buffer that
    // the next record reuses: keep its own copy.
    if (!within(*bytes, item.description)) {
      // The three fields go into one string, parted by zero bytes, and the item's views are then
      // pointed into that copy, which goes to the book with storage.
      joined_records.emplace_back(std::string(first) + '\0' + std::string(second) + '\0' +
                                  std::string(description));
      std::string_view copy = joined_records.back();
      size_t a = copy.find('\0'), b = copy.find('\0', a + 1);
      std::string_view f = copy.substr(0, a), sec = copy.substr(a + 1, b - a - 1);
      item.name = by_name ? f : sec;
      item.number = by_name ? sec : f;
      item.description = copy.substr(b + 1);
    }
    loader.add(item);
  });
  // Entries arrive in index order, which is member order.
  std::vector<std::vector<const Entry*>*> members;
  members.reserve(groups.size());
  for (int g = 0; g < groups.size(); ++g) {
    members.push_back(&groups.all()[g]->members);
    // sizes also counts records the loader drops, such as duplicates, so this is an upper bound
    // and not the final member count.
    members.back()->reserve(sizes[g]);
  }
  loader.finish(
      [&](const Entry* e, uint64_t mask) {
        // Each round clears the lowest set bit: mask 5 adds the entry to members[0], then to
        // members[2].
        for (; mask != 0; mask &= mask - 1) members[std::countr_zero(mask)]->push_back(e);
      },
      &storage);
}

void load_book_at_startup(AddressBook& book, Groups& groups) {
  // sort_status receives the mode in force, because change_key_mode compares the requested mode
  // with it.
  KeyMode mode = read_mode_file(kSortBootupPath).value_or(KeyMode::by_name);
  (void)write_file_atomically(kSortStatusPath, render_mode(mode));
  load_book(book, groups, mode, kBookPath, kGroupsPath);
  remove_file(kInitAddressBookPath);
}

bool save_book(const AddressBook& book, const Groups& groups) {
  // sort_bootup has to name the mode the records are keyed by, since start-up reads each record's
  // first field as the key of that mode.
  if (!write_file_atomically(kSortBootupPath, render_mode(book.mode()))) return false;
  if (!write_file_atomically(kBookPath, render_book_file(book, groups, false))) return false;
  // With no groups the file is deleted, which load_book reads as no groups. A failure here or in
  // the trigger copies does not change the result.
  if (groups.size() > 0)
    (void)write_file_atomically(kGroupsPath, render_group_names(groups));
  else
    remove_file(kGroupsPath);
  for (const char* file : kTriggerFiles) {
    std::string working = std::string(file) + "_tmp";
    if (file_exists(working)) (void)copy_file(working, file);
  }
  return true;
}

// The book in memory stays untouched until load_book, which clears it first, so every file must be
// written before that call. A failed write removes the temporary files and returns false.
// sort_bootup is left alone, so a restart returns to the earlier mode unless save_book has run.
bool change_key_mode(AddressBook& book, Groups& groups, std::string_view mode_text) {
  // Whatever follows a question mark is cut off: "1?x" is read as "1".
  if (size_t q = mode_text.find('?'); q != std::string_view::npos) mode_text = mode_text.substr(0, q);
  // Only the two modes exist; re-keying into the mode in force would swap
  // the fields of every entry.
  if (mode_text != "0" && mode_text != "1") return false;
  KeyMode target = mode_text == "0" ? KeyMode::by_name : KeyMode::by_number;
  if (auto status = read_first_line(kSortStatusPath); status && *status == mode_text) return false;
  if (target == book.mode()) return false;
  if (!write_file_atomically(kTempBookPath, render_book_file(book, groups, true))) return false;
  if (groups.size() > 0 && !write_file_atomically(kTempGroupsPath, render_group_names(groups))) {
    remove_file(kTempBookPath);
    return false;
  }
  if (!write_file_atomically(kSortStatusPath, render_mode(target))) {
    remove_file(kTempBookPath);
    remove_file(kTempGroupsPath);
    return false;
  }
  load_book(book, groups, target, kTempBookPath, kTempGroupsPath);
  remove_file(kTempBookPath);
  remove_file(kTempGroupsPath);
  return true;
}

}  // namespace msgcore
