// The front-end request interpreter.
#include "msgcore/frontend_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "msgcore/address_book_file.h"
#include "cm/cli_common_api.h"
#include "msgcore/csv.h"
#include "msgcore/driver_supervision.h"
#include "msgcore/files.h"
#include "msgcore/frontend_protocol.h"
#include "common-quillon/link/command_port.h"
#include "msgcore/peers.h"
#include "common-quillon/root_path.h"
#include "common-quillon/time_scale.h"

namespace msgcore {

namespace {

// Turns the text requests of the front ends into reply texts. dispatch_frontend_request picks out
// the requests it knows by their first characters and hands the others to interpret_request, whose
// Tokenizer is then passed down through the handlers, each taking its own fields from it.
// ServerState carries what they share: address book, groups, dialing limit, hooks and the reply
// being prepared in message. Many handlers return message as it stands when a field is missing,
// which is why interpret_request presets it. Listings are written to the response file and the
// reply is its path.
constexpr int kPageSize = 10;

// ---- response file -------------------------------------------------------

void empty_response_file(ServerState& s) {
  // The flag saves an open on each get-sms while the file is known to be empty. It stays false
  // when the open below fails, so the next request tries again.
  if (s.response_file_empty) return;
  int fd = ::open(smsgw::root_path(kResponseFilePath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
  s.response_file_empty = fd >= 0;
}

// The response file is rewritten in place: it is read only after the reply
// that names it, and one open and write cost less than a rename.
std::string write_response(ServerState& s, const std::string& bytes) {
  // Cleared before the open, so that a failed or partial write leaves the file marked as not empty
  // and the next get-sms truncates it again.
  s.response_file_empty = false;
  int fd = ::open(smsgw::root_path(kResponseFilePath).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return kError;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal can interrupt the write before any byte is taken, and that is retried. Any other
    // error, or a count of 0, ends the loop short and fails the size check below.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // close can still report a write error, so the path is returned only when both it and the byte
  // count are good.
  bool ok = ::close(fd) == 0 && done == bytes.size();
  s.response_file_empty = bytes.empty() && ok;
  return ok ? kResponseFilePath : kError;
}

// Renders at most count records from index first, then a trailer with total, which is the size of
// the whole listing and not of this page. With 23 entries, first 20 and count 10 the loop covers
// indices 20 to 22; a first past the end gives the trailer alone.
std::string render_entries(const std::vector<const Entry*>& entries, size_t first, size_t count,
                           int total) {
  std::string out;
  for (size_t i = first; i < entries.size() && i < first + count; ++i)
    out += render_entry_record(entries[i]->name, entries[i]->number, entries[i]->description);
  out += render_listing_trailer(total);
  return out;
}

// Requests count from 1, so start 11 becomes index 10. Zero, negative and unreadable starts
// (parsed as 0) mean the first entry, which also keeps a negative value out of the cast.
size_t first_index(int start) { return start <= 1 ? 0 : static_cast<size_t>(start - 1); }

// ---- get-sms ------------------------------------------------------------------

std::string list_book(ServerState& s, int start) {
  const auto& all = s.book.ordered();
  return write_response(s, render_entries(all, first_index(start), kPageSize, s.book.size()));
}

// Writes one page of the entries whose key begins with prefix. The first page stores the number of
// matches in the server state and later pages put that stored number in their trailer, so a client
// has to ask for the first page of a search before the later ones.
std::string search_book(ServerState& s, std::string_view prefix, int start) {
  bool first_page = start <= 1;
  IndexRange range = s.book.prefix_range(prefix, first_page);
  if (first_page) {
    if (range.count == 0) return "ERROR:Search is Unsuccesful.";
    s.remembered_search_count = static_cast<int>(range.count);
  } else if (!range.found) {
    return kError;
  }
  const auto& all = s.book.ordered();
  // An offset within the run of matches, not within the book: start 11 on a run that begins at
  // index 40 reads from index 50.
  size_t skip = first_index(start);
  size_t matches = static_cast<size_t>(s.remembered_search_count);
  if (!first_page) {
    // Later pages stop after their ten entries; the matches are a run of
    // the index order, so they end where the prefix stops matching.
    std::string want = s.book.normalize_key(prefix);
    std::string out;
    for (size_t i = range.first + skip, n = 0; i < all.size() && n < kPageSize; ++i, ++n) {
      const Entry* e = all[i];
      // Both sides are normalized before the prefix test. A key shorter than want compares as
      // unequal and ends the page as well.
      if (s.book.normalize_key(s.book.key_of(*e)).compare(0, want.size(), want) != 0) break;
      out += render_entry_record(e->name, e->number, e->description);
    }
    out += render_listing_trailer(s.remembered_search_count);
    return write_response(s, out);
  }
  std::string out;
  // skip is 0 on this path, so 4 matches give i = 0 to 3 and 25 matches give 0 to 9. The bound on
  // matches keeps entries behind the run out of the page.
  for (size_t i = skip; i < matches && i < skip + kPageSize; ++i) {
    const Entry* e = all[range.first + i];
    out += render_entry_record(e->name, e->number, e->description);
  }
  out += render_listing_trailer(s.remembered_search_count);
  return write_response(s, out);
}

// Writes a line for each entry with this number, without paging or trailer. When there is none the
// file is left alone and the reply is kError.
std::string lookup_number(ServerState& s, std::string_view number) {
  std::string out;
  int lines = 0;
  for (const Entry* e : s.book.entries_numbered(number)) {
    out += render_number_lookup_line(e->name, e->number, e->description);
    ++lines;
  }
  if (lines == 0) return kError;
  return write_response(s, out);
}

std::string list_group_names(ServerState& s, int start) {
  if (start < 1) start = 1;
  // The page ends at the next multiple of ten above start: 11 gives (11 / 10) * 10 + 10 = 20, so
  // positions 11 to 20, and 15 gives 15 to 20. long long keeps a start near the int maximum from
  // overflowing.
  long long end = (static_cast<long long>(start) / 10) * 10 + 10;
  std::vector<std::string_view> names;
  for (long long pos = start; pos <= end && pos <= s.groups.size(); ++pos)
    names.push_back(s.groups.all()[pos - 1]->name);
  return write_response(s, render_group_listing(names, s.groups.size()));
}

// An unknown group is not an error here: the file gets a trailer with total 0 and the reply is
// kSuccess instead of the path. A known group gives one page of members, with the full member
// count as total.
std::string list_group(ServerState& s, std::string_view name, int start) {
  Group* g = s.groups.find(name);
  if (!g) {
    (void)write_response(s, render_listing_trailer(0));
    return kSuccess;
  }
  std::string out = render_entries(g->members, first_index(start), kPageSize,
                                   static_cast<int>(g->members.size()));
  return write_response(s, out);
}

std::string count_trigger_records(const char* working_copy) {
  auto bytes = read_whole_file(working_copy);
  if (!bytes) return kError;
  return std::to_string(split_length_prefixed_records(*bytes).size());
}

// Lines of the international-dialing file.
std::vector<std::string> dialing_lines() {
  std::vector<std::string> lines;
  auto bytes = read_whole_file(kInternationalDialingPath);
  if (!bytes) return lines;
  std::istringstream in(*bytes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// For "dialing" the reply is "checked" when the file says enable and an empty text otherwise; for
// "max-digits" it is the number or kError. This query also changes state: whenever dialing is not
// found enabled, the limit in the server state becomes 0.
std::string get_dialing(ServerState& s, std::string_view which) {
  if (!file_exists(kInternationalDialingPath)) {
    if (which == "dialing") s.international_limit = 0;
    return which == "dialing" ? "" : kError;
  }
  for (const std::string& line : dialing_lines()) {
    if (which == "dialing" && line.find("int-dialing") != std::string::npos) {
      char value[64] = {0};
      // The pattern has to match from the start of the line, and %63s leaves room in value for the
      // terminating null. Any value but enable leaves the loop, and the code behind it resets the
      // limit.
      if (std::sscanf(line.c_str(), "int-dialing=%63s", value) == 1 && std::string(value) == "enable")
        return "checked";
      break;
    }
    if (which == "max-digits" && line.find("max-digits") != std::string::npos) {
      int digits = 0;
      if (std::sscanf(line.c_str(), "max-digits=%d", &digits) == 1) return std::to_string(digits);
      return kError;
    }
  }
  if (which == "dialing") {
    s.international_limit = 0;
    return "";
  }
  return kError;
}

// Empties the response file before anything else, so that an earlier listing is not taken for the
// answer to this request. Missing or unknown keywords return the message preset by
// interpret_request.
std::string get_sms(ServerState& s, Tokenizer& t) {
  empty_response_file(s);
  auto kw = t.keyword();
  if (!kw) return s.message;
  if (*kw == "phone_book") {
    auto first = t.field();
    if (!first) return s.message;
    // The number of fields selects the action: 11^|^ alone lists the book from entry 11, while
    // Jo^|^1^|^ searches for the prefix Jo from its first match.
    if (auto second = t.field()) return search_book(s, *first, parse_request_number(*second));
    return list_book(s, parse_request_number(*first));
  }
  if (*kw == "total-entries") {
    auto what = t.keyword();
    if (!what) return s.message;
    if (*what == "phone_book") return std::to_string(s.book.size());
    if (*what == "groups") return std::to_string(s.groups.size());
    if (*what == "trigger") {
      auto list = t.keyword();
      if (!list) return s.message;
      if (*list == "sms") return count_trigger_records("/var/config/trigger_broadcast_tmp");
      if (*list == "preconf_sms") return count_trigger_records("/var/config/preconf_sms_tmp");
      if (*list == "ctrl_data") return "5";
    }
    return s.message;
  }
  if (*kw == "phone_number") {
    auto number = t.field();
    return number ? lookup_number(s, *number) : s.message;
  }
  if (*kw == "groups") {
    auto start = t.field();
    return list_group_names(s, start ? parse_request_number(*start) : 1);
  }
  if (*kw == "group") {
    auto name = t.field();
    if (!name) return s.message;
    auto start = t.field();
    if (!start) return s.message;
    return list_group(s, *name, parse_request_number(*start));
  }
  if (*kw == "international-dialing") {
    auto which = t.keyword();
    if (which && (*which == "dialing" || *which == "max-digits")) return get_dialing(s, *which);
    return s.message;
  }
  if (*kw == "trigger") {
    auto list = t.keyword();
    if (!list) return s.message;
    if (*list == "sms") return "/var/config/trigger_broadcast_tmp";
    if (*list == "ctrl_data") return "/var/config/trigger_ctrl_tmp";
    if (*list == "preconf_sms") return "/var/config/preconf_sms_tmp";
    if (*list == "auth-list") return "/var/config/authenticate_list_tmp";
    return s.message;
  }
  return s.message;
}

// ---- add-sms -----------------------------------------------------------------

// The entry a name/number pair names, and whether its key is in the book.
struct PairLookup {
  bool key_present;
  Entry* entry;
};
// Keeps apart two failures that the callers treat differently. A key that is empty or not in the
// book gives false and null; a key that is there, but for which find has no entry with this name
// and number, gives true and null. The key is the name in by_name mode and the number otherwise.
PairLookup lookup_pair(ServerState& s, std::string_view name, std::string_view number) {
  std::string_view key = s.book.mode() == KeyMode::by_name ? name : number;
  if (key.empty() || !s.book.find_key(key)) return {false, nullptr};
  return {true, s.book.find(name, number)};
}

// Adds the entry, then puts it into the groups named by the remaining fields. Each group
// overwrites the message, so the reply is the result of the last one, and the entry stays in the
// book even if a group is missing.
std::string add_entry(ServerState& s, Tokenizer& t) {
  auto name = t.field();
  auto number = t.field();
  auto description = t.field();
  if (!name || !number || !description) return s.message;
  AddressBook::AddResult added = s.book.add(*name, *number, *description);
  s.message = added.message;
  // Compared as text, not as pointers. The limit message is exchanged for its own reply, while
  // s.message keeps the original.
  if (std::string_view(added.message) == kExceededMaxLimit) return kMaxEntriesReply;
  if (!added.entry) return s.message;
  while (auto group = t.field()) s.message = s.groups.add_member(*group, added.entry);
  return s.message;
}

// Creates the group and fills it from name and number pairs. A pair whose key is not in the book
// is skipped; a known key without a matching entry ends the loop. The group and the members added
// so far stay, and the reply is the last message set.
std::string add_group(ServerState& s, Tokenizer& t) {
  auto name = t.field();
  if (!name) return s.message;
  Groups::CreateResult created = s.groups.create(*name);
  if (!created.message) return s.message;  // 50 groups: no message set
  s.message = created.message;
  if (!created.group) return s.message;
  while (auto first = t.field()) {
    // The marker is recognized only where a pair would begin. It takes in the whole book, and
    // fields after it are not read.
    if (*first == "[null]") {
      s.groups.add_every_entry(created.group);
      s.message = kSuccess;
      return s.message;
    }
    auto second = t.field();
    if (!second) break;
    PairLookup pair = lookup_pair(s, *first, *second);
    if (!pair.key_present) continue;
    if (!pair.entry) break;
    s.message = s.groups.add_member(created.group, pair.entry, true);
  }
  return s.message;
}

// Walks the pairs as add_group does, except that a known key without a matching entry returns
// kError at once. Members added before that point stay in the group.
std::string add_members(ServerState& s, Tokenizer& t) {
  auto name = t.field();
  if (!name) return s.message;
  Group* group = s.groups.find(*name);
  if (!group) {
    s.message = kGroupMissing;
    return s.message;
  }
  while (auto first = t.field()) {
    auto second = t.field();
    if (!second) break;
    PairLookup pair = lookup_pair(s, *first, *second);
    if (!pair.key_present) continue;
    if (!pair.entry) return kError;
    s.message = s.groups.add_member(group, pair.entry, true);
  }
  return s.message;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sends the limit held in the server state, so international_limit must be updated before the
// call. Modem indices start at 0 here, and a failure to queue for one modem does not stop the
// others.
void notify_dialing_limit(ServerState& s) {
  for (int i = 0; i < s.modem_count; ++i)
    (void)queue_modem_command(s, i, smsgw::link::build_dialing_limit_command(
                                        std::to_string(s.international_limit)));
}

// Builds the new file text: lines containing key become replacement, and the rest are kept, or
// each exchanged for *others when that is given. A key that is not found is appended. With key
// max-digits and a new value of 12, the lines int-dialing=enable and max-digits=8 become
// int-dialing=enable and max-digits=12.
std::string rewrite_dialing(const std::vector<std::string>& lines, std::string_view key,
                            const std::string& replacement, const std::string* others) {
  std::string out;
  bool replaced = false;
  for (const std::string& line : lines) {
    if (line.find(key) != std::string::npos) {
      out += replacement;
      replaced = true;
    } else {
      out += others ? *others : line + "\n";
    }
  }
  if (!replaced) out += replacement;
  return out;
}

std::string add_dialing(ServerState& s, Tokenizer& t) {
  auto which = t.keyword();
  if (!which) return s.message;
  auto value = t.field();
  if (!value) return s.message;
  std::vector<std::string> lines = dialing_lines();
  std::string text;
  if (*which == "dialing") {
    if (*value != "enable" && *value != "disable") return kError;
    const std::string zero = "max-digits=0\n";
    bool off = *value == "disable";
    // Switching off also replaces the other line: int-dialing=enable and max-digits=15 become
    // int-dialing=disable and max-digits=0. Switching on passes null and so keeps the digits line.
    text = rewrite_dialing(lines, "int-dialing", "int-dialing=" + std::string(*value) + "\n",
                           off ? &zero : nullptr);
    // With an empty file, or one holding just the int-dialing line, rewrite_dialing had no other
    // line to turn into max-digits=0, so it is added here.
    if (off && lines.size() <= 1) text += zero;
    if (off) s.international_limit = 0;
  } else if (*which == "max-digits") {
    // Six digits make 999999 the largest limit, far from where the parser clamps. The digit test
    // also refuses signs and blanks, which parse_request_number would accept. Leading zeros are
    // lost on the way back to text: 007 is stored as 7.
    if (!all_digits(*value) || value->size() > 6) return kError;
    int digits = parse_request_number(*value);
    text = rewrite_dialing(lines, "max-digits", "max-digits=" + std::to_string(digits) + "\n", nullptr);
    s.international_limit = digits;
  } else {
    return s.message;
  }
  // The modems are told only after the file has been replaced; a failed write returns before
  // anything is queued.
  if (!write_file_atomically(kInternationalDialingPath, text)) return kError;
  notify_dialing_limit(s);
  return kSuccess;
}

// Takes three words, of which only the second, the command, is used, though the other two must be
// present. What remains after them is the modem number.
std::string add_modem_command(ServerState& s, Tokenizer& t) {
  auto unused_a = t.word();
  auto command = t.word();
  auto unused_b = t.word();
  if (!unused_a || !command || !unused_b) return s.message;
  int modem = parse_request_number(t.rest());
  if (modem < 1 || modem > s.modem_count || command->empty() ||
      command->size() > smsgw::link::kMaxSignalCommandLength)
    return kError;
  std::string at(*command);
  // This command carries the modem number counted from 1, as in the request, while the queue takes
  // an index from 0: modem 3 is queued as 2. If sending fails, nothing is queued.
  if (!send_to_confsh("set signal_strength_cmd " + std::to_string(modem) + " " + at)) return kError;
  (void)queue_modem_command(s, modem - 1, smsgw::link::build_signal_command(at));
  return kSuccess;
}

std::string add_sms(ServerState& s, Tokenizer& t, std::string_view request) {
  auto kw = t.keyword();
  if (!kw) return s.message;
  if (*kw == "phone_book") return add_entry(s, t);
  if (*kw == "groups") return add_group(s, t);
  if (*kw == "group") return add_members(s, t);
  if (*kw == "trigger") {
    // A copy reads the next keyword ahead without moving t. ctrl_data is refused before the hook
    // is asked, and the hook is given the whole request text.
    Tokenizer peek = t;
    auto list = peek.keyword();
    if (list && *list == "ctrl_data") return kError;
    return s.hooks.trigger_request ? s.hooks.trigger_request(s, request) : kError;
  }
  if (*kw == "international-dialing") return add_dialing(s, t);
  if (*kw == "modem") return add_modem_command(s, t);
  if (*kw == "cell_modem_status") {
    auto modem = t.word();
    auto status = t.field();
    if (!modem || !status) return s.message;
    return set_cell_modem_status(s, parse_request_number(*modem), *status);
  }
  return s.message;
}

// ---- del-sms / edit-sms ------------------------------------------------------------

void delete_entry(ServerState& s, Entry* entry) {
  // The order matters: the hook is handed the entry while it still exists, and the groups hold
  // plain pointers to it, so they must let go before the book removes it.
  if (s.hooks.contact_changed) s.hooks.contact_changed(s, *entry, nullptr);
  s.groups.remove_entry_everywhere(entry);
  s.book.remove(entry);
}

std::string del_sms(ServerState& s, Tokenizer& t, std::string_view request) {
  auto kw = t.keyword();
  if (!kw) return s.message;
  if (*kw == "phone_book") {
    while (auto name = t.field()) {
      auto number = t.field();
      if (!number) break;
      Entry* entry = s.book.find(*name, *number);
      // The first pair that is not found ends the request. Entries deleted before it stay deleted.
      if (!entry) {
        s.message = kElementNotFound;
        return s.message;
      }
      delete_entry(s, entry);
    }
    return kSuccess;
  }
  if (*kw == "group") {
    auto name = t.field();
    if (!name) return kError;
    Group* group = s.groups.find(*name);
    if (!group) {
      s.message = kGroupSearchFailed;
      return s.message;
    }
    while (auto first = t.field()) {
      auto second = t.field();
      if (!second) break;
      // Pairs that are not in the book or not in the group do not stop the loop, and the reply is
      // kSuccess whatever remove_member returned.
      if (Entry* entry = s.book.find(*first, *second)) s.message = s.groups.remove_member(group, entry);
    }
    return kSuccess;
  }
  if (*kw == "groups") {
    while (auto name = t.field()) {
      std::string gone(*name);
      s.message = s.groups.remove(gone);
      // Called only when the group was really removed. The empty text stands where a rename passes
      // the new name.
      if (s.message == kSuccess && s.hooks.group_changed) s.hooks.group_changed(s, gone, "");
    }
    return kSuccess;
  }
  if (*kw == "trigger") return s.hooks.trigger_request ? s.hooks.trigger_request(s, request) : kError;
  return s.message;
}

std::string edit_entry(ServerState& s, Tokenizer& t) {
  auto old_name = t.field();
  auto old_number = t.field();
  auto new_name = t.field();
  auto new_number = t.field();
  auto description = t.field();
  if (!old_name || !old_number || !new_name || !new_number || !description) return kError;
  Entry* old_entry = s.book.find(*old_name, *old_number);
  s.message = kEditFailed;
  if (!old_entry) return s.message;
  // With name and number unchanged the entry is edited in place, so the pointers held by groups
  // stay valid and nothing has to be re-added. This path does not call contact_changed.
  if (*old_name == *new_name && *old_number == *new_number) {
    if (description->size() > kMaxDescriptionLength) return s.message;
    s.book.set_description(old_entry, *description);
    s.message = kSuccess;
    return s.message;
  }
  // These tests run before the old entry is touched, so a refusal here changes nothing. Finding
  // the old entry itself is no clash; it happens when the new texts are another spelling of the
  // same key.
  Entry* clash = s.book.find(*new_name, *new_number);
  if ((clash && clash != old_entry) || !entry_fields_valid(*new_name, *new_number, *description))
    return s.message;
  // Take the old entry out first (a new spelling of the same key would be
  // refused as its duplicate), then put the new one in its place.
  // The old texts go with the old entry: keep copies.
  std::string saved_name(old_entry->name), saved_number(old_entry->number),
      saved_description(old_entry->description);
  Entry saved{saved_name, saved_number, saved_description, nullptr};
  // Removal drops the entry from its groups, so those holding it are noted first. The Group
  // pointers stay good because no group is created or removed in between.
  std::vector<Group*> holding;
  for (const auto& g : s.groups.all())
    if (Groups::holds(*g, old_entry)) holding.push_back(g.get());
  s.groups.remove_entry_everywhere(old_entry);
  s.book.remove(old_entry);
  AddressBook::AddResult added = s.book.add(*new_name, *new_number, *description, false);
  Entry* now = added.entry;
  // If the book refuses the new entry, the old one is put back from the copies. It is a new Entry
  // object, so the noted groups must receive this pointer and not old_entry; the reply stays
  // kEditFailed.
  if (!now) now = s.book.add(saved.name, saved.number, saved.description, false).entry;
  for (Group* g : holding) (void)s.groups.add_member(g, now, true);
  if (!added.entry) return s.message;
  // The hook gets the copy because the old entry is gone by now. The copy lives only until this
  // function returns.
  if (s.hooks.contact_changed) s.hooks.contact_changed(s, saved, now);
  s.message = kSuccess;
  return s.message;
}

std::string edit_sms(ServerState& s, Tokenizer& t, std::string_view request) {
  auto kw = t.keyword();
  if (!kw) return s.message;
  if (*kw == "phone_book") return edit_entry(s, t);
  if (*kw == "groups") {
    auto old_name = t.field();
    auto new_name = t.field();
    if (!old_name || !new_name) return s.message;
    std::string from(*old_name), to(*new_name);
    s.message = s.groups.rename(from, to);
    if (s.message == kSuccess && s.hooks.group_changed) s.hooks.group_changed(s, from, to);
    return s.message;
  }
  if (*kw == "trigger") return s.hooks.trigger_request ? s.hooks.trigger_request(s, request) : kError;
  return s.message;
}

// ---- the rest ------------------------------------------------------------------

std::string set_sms_http(ServerState& s, Tokenizer& t) {
  // word needs a blank behind the text it takes, so a request that ends directly after the value
  // is answered with kError.
  auto kw = t.word();
  if (!kw) return kError;
  auto value = t.word();
  if (!value) return kError;
  std::string v(*value);
  if (*kw == "set-sms-timer") {
    // At most nine digits keeps the value below 1000000000, which fits a 32-bit int.
    if (!all_digits(v) || v.size() > 9) return kError;
    (void)send_post_interval_to_forwarder(v);
    return cli_write_key_value(kHttpServerConfPath, "timeout", v.c_str()) ? kSuccess : kError;
  }
  if (*kw == "set-sms-status") {
    if (v != "enable" && v != "disable") return kError;
    // Read before the write below replaces it: the forwarder is touched only on a change between
    // enable and disable. Repeating the current status just writes the file again.
    std::string old;
    (void)cli_read_key_value(kHttpServerConfPath, "status", old);
    if (!cli_write_key_value(kHttpServerConfPath, "status", v.c_str())) return kError;
    if (old == "enable" && v == "disable") {
      (void)send_forwarding_switch(s, false);
      stop_forwarder();
    } else if (old == "disable" && v == "enable") {
      (void)send_forwarding_switch(s, true);
      // The switch has already been sent when the forwarder is started, two scaled seconds later.
      // Switching off sends it first too, then stops the forwarder without a wait.
      smsgw::scaled_sleep(smsgw::seconds(2));
      start_forwarder();
    }
    return kSuccess;
  }
  return kError;
}

}  // namespace

// The first deciding line in file order wins: int-dialing=disable gives 0 even if max-digits=15
// follows, while int-dialing=enable is passed over and max-digits=15 then gives 15. An unreadable
// file or number, or no deciding line, gives 0.
int read_international_limit() {
  auto bytes = read_whole_file(kInternationalDialingPath);
  if (!bytes) return 0;
  std::istringstream in(*bytes);
  for (std::string line; std::getline(in, line);) {
    // Only the first 29 characters count, so a keyword further right in the line is not seen.
    line = line.substr(0, 29);
    if (line.find("int-dialing=disable") != std::string::npos) return 0;
    if (line.find("max-digits") != std::string::npos) {
      int digits = 0;
      return std::sscanf(line.c_str(), "max-digits=%d", &digits) == 1 ? digits : 0;
    }
  }
  return 0;
}

// Presets the message that handlers return for incomplete requests, so nothing is carried over
// from the request before. The command word needs a blank behind it even when it has no arguments;
// without one the reply is kInvalidString.
std::string interpret_request(ServerState& s, std::string_view request) {
  s.message = kInvalidString;
  Tokenizer t(request);
  auto command = t.word();
  if (!command) return kInvalidString;
  if (*command == "get-sms") return get_sms(s, t);
  if (*command == "add-sms") return add_sms(s, t, request);
  if (*command == "del-sms") return del_sms(s, t, request);
  if (*command == "edit-sms") return edit_sms(s, t, request);
  if (*command == "save-address-book") {
    s.message = save_book(s.book, s.groups) ? kSuccess : kError;
    return s.message;
  }
  if (*command == "sort-address-book") {
    auto mode = t.field();
    if (!mode) return kError;
    return change_key_mode(s.book, s.groups, *mode) ? kSuccess : kError;
  }
  if (*command == "sms-modem-reset") {
    // Modems are counted from 1 in the request and from 0 in the queue, so 1 becomes index 0.
    int modem = parse_request_number(t.rest());
    if (!queue_modem_command(s, modem - 1, smsgw::link::build_reset_command())) return kError;
    return kSuccess;
  }
  if (*command == "sms-jobs-cancel") {
    std::optional<int> priority = parse_whole_request_number(t.rest());
    // Negative numbers are refused here, so the hook sees a priority of 0 or more.
    if (!priority || *priority < 0 || !s.hooks.cancel_jobs) return kError;
    return s.hooks.cancel_jobs(s, *priority);
  }
  if (*command == "set-sms-http") return set_sms_http(s, t);
  return kError;
}

// Compares leading characters rather than whole words, so these requests need no blank behind the
// keyword to be recognized. They bypass interpret_request and leave s.message without its preset.
std::string dispatch_frontend_request(ServerState& s, std::string_view request) {
  if (request.substr(0, 8) == "send-sms") {
    // Skips the keyword and its blank. The min is needed because substr throws when the position
    // is past the end: for a bare "send-sms" it gives 8 and an empty rest.
    std::string_view after = request.substr(std::min<size_t>(request.size(), 9));
    if (after.substr(0, 5) == "api2 " || after.substr(0, 5) == "api3 ") {
      if (s.hooks.api_trigger)
        s.hooks.api_trigger(s, request);
      else
        std::cerr << "debug: msgcore: send-sms: API trigger requests are not handled by this build\n";
      return "OK";
    }
    if (!s.hooks.send_sms) return kError;  // the send path is not part of this build
    return s.hooks.send_sms(s, request);
  }
  // The import runs before the upload file is emptied and the layout file removed. Their results
  // are dropped, and the reply is empty in each case.
  if (request.substr(0, 7) == "CSVFILE") {
    (void)import_csv(s.book);
    (void)write_file_atomically(kCsvUploadPath, "");
    remove_file(kCsvLayoutPath);
    return "";
  }
  if (request.substr(0, 9) == "CSVEXPORT") {
    if (!export_csv(s.book)) std::cerr << "debug: msgcore: CSVEXPORT: export file not written\n";
    return kCsvExportPath;
  }
  // Both keywords are 14 characters long, so one length serves both tests, and the flag later
  // selects the call.
  bool request_dialout = request.substr(0, 14) == "DialoutRequest";
  if (request_dialout || request.substr(0, 14) == "DialoutRelease") {
    Tokenizer t(request);
    (void)t.word();
    std::string_view device = t.rest();
    // The device name ends at the first blank: "modem1 now" gives "modem1". Without a blank the
    // whole rest is taken.
    if (auto blank = device.find(' '); blank != std::string_view::npos) device = device.substr(0, blank);
    bool done = request_dialout ? dialout_request(s, device) : dialout_release(s, device);
    if (!done) std::cerr << "debug: msgcore: dial-out: refused for [" << std::string(device) << "]\n";
    return "";
  }
  return interpret_request(s, request);
}

}  // namespace msgcore
