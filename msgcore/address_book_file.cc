// Loading, saving and re-keying the stored address book.
#include "address_book_file.h"

#include <algorithm>
#include <charconv>

#include "files.h"

namespace msgcore {

namespace {

constexpr std::string_view kSep = "^|^";

// Splits bytes into line pieces of at most limit characters (newline kept
// when the piece ends the line).
std::vector<std::string_view> line_pieces(std::string_view bytes, size_t limit) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t nl = bytes.find('\n', at);
    size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
    size_t len = std::min(end - at, limit);
    out.push_back(bytes.substr(at, len));
    at += len;
  }
  return out;
}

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

size_t count_separators(std::string_view s) {
  size_t n = 0;
  for (size_t at = s.find(kSep); at != s.npos; at = s.find(kSep, at + kSep.size())) ++n;
  return n;
}

}  // namespace

std::vector<BookRecord> parse_book_file(std::string_view bytes) {
  std::vector<BookRecord> out;
  std::vector<std::string_view> pieces = line_pieces(bytes, kBookLineLimit);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i] == "\n") continue;
    std::string text(pieces[i]);
    if (count_separators(text) < 2) continue;  // not the start of a record
    // A description with line breaks: join following lines up to one that
    // holds a separator.
    while (count_separators(text) < 3 && i + 1 < pieces.size()) {
      text += pieces[++i];
      if (pieces[i].find(kSep) != std::string_view::npos) break;
    }
    size_t a = text.find(kSep);
    size_t b = text.find(kSep, a + 3);
    size_t c = text.find(kSep, b + 3);
    BookRecord r;
    r.first = text.substr(0, a);
    r.second = text.substr(a + 3, b - a - 3);
    if (c == std::string::npos) {
      std::string_view rest = std::string_view(text).substr(b + 3);
      if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
      r.description = rest;
    } else {
      r.description = text.substr(b + 3, c - b - 3);
      size_t d = text.find(kSep, c + 3);
      r.groups = parse_group_numbers(
          std::string_view(text).substr(c + 3, d == std::string::npos ? text.npos : d - c - 3));
    }
    out.push_back(std::move(r));
  }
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
  for (const Entry* e : book.ordered()) {
    std::vector<int> numbers;
    for (size_t g = 0; g < all_groups.size(); ++g)
      if (Groups::holds(*all_groups[g], e)) numbers.push_back(static_cast<int>(g) + 1);
    const std::string& key = book.key_of(*e);
    const std::string& other = book.other_of(*e);
    records.push_back(swapped ? render_book_record(other, key, e->description, numbers)
                              : render_book_record(key, other, e->description, numbers));
  }
  // Byte order of whole records, each compared without its final newline
  // (the order a line sort gives single-line records).
  std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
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
  book.clear(mode);
  if (auto bytes = read_whole_file(groups_path))
    for (const std::string& name : parse_group_names(*bytes)) {
      if (groups.size() >= kMaxGroups) break;
      (void)groups.create(name);
    }
  auto bytes = read_whole_file(book_path);
  if (!bytes) return;
  for (const BookRecord& r : parse_book_file(*bytes)) {
    const std::string& name = mode == KeyMode::by_name ? r.first : r.second;
    const std::string& number = mode == KeyMode::by_name ? r.second : r.first;
    AddressBook::AddResult added = book.add(name, number, r.description);
    if (!added.entry) continue;
    for (int g : r.groups)
      if (g <= groups.size()) (void)groups.add_member(groups.all()[g - 1].get(), added.entry, false);
  }
}

void load_book_at_startup(AddressBook& book, Groups& groups) {
  KeyMode mode = read_mode_file(kSortBootupPath).value_or(KeyMode::by_name);
  (void)write_file_atomically(kSortStatusPath, render_mode(mode));
  load_book(book, groups, mode, kBookPath, kGroupsPath);
  remove_file(kInitAddressBookPath);
}

bool save_book(const AddressBook& book, const Groups& groups) {
  if (!write_file_atomically(kSortBootupPath, render_mode(book.mode()))) return false;
  if (!write_file_atomically(kBookPath, render_book_file(book, groups, false))) return false;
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

bool change_key_mode(AddressBook& book, Groups& groups, std::string_view mode_text) {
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
