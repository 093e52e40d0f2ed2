// The recipient set, the expansion of a job's lists, and the files of a send.
#include "msgcore/send_expansion.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/job_file.h"
#include "msgcore/outbox_handoff.h"
#include "msgcore/send_api_status.h"
#include "msgcore/send_files.h"

namespace msgcore {
namespace {

using smsgw::link::JobRouting;

// Sort key of a number: its first 16 bytes folded to lower case, packed
// big-endian, so that most comparisons are two integer comparisons.
struct NumberKey {
  // hi holds bytes 0 to 7 of the folded text and lo bytes 8 to 15. The full text stays alongside
  // as a view, for comparing longer numbers and for returning the original spelling.
  uint64_t hi = 0, lo = 0;
  uint32_t order = 0;  // position of arrival: the first of equals is kept
  std::string_view text;
};

// Letter case folded the way the set orders numbers: A-Z to a-z.
inline unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

// Eight bytes of text from offset (zero past its end), folded, big-endian.
uint64_t packed(std::string_view text, size_t offset) {
  uint64_t raw = 0;
  if (offset < text.size())
    std::memcpy(&raw, text.data() + offset, std::min<size_t>(8, text.size() - offset));
  // Digits, blanks and "+" have bit 0x40 clear, so ordinary phone numbers skip the folding loop. A
  // to Z have it set. Bytes that have it without being capitals pass through fold unchanged.
  if (raw & 0x4040404040404040ull) {  // a byte of 0x40 or above: maybe a letter
    unsigned char bytes[8];
    std::memcpy(bytes, &raw, 8);
    for (unsigned char& b : bytes) b = fold(b);
    std::memcpy(&raw, bytes, 8);
  }
  // With the first character in the highest byte, comparing integers gives the same order as
  // comparing bytes. "12" becomes 0x3132000000000000.
  if constexpr (std::endian::native == std::endian::little) raw = __builtin_bswap64(raw);
  return raw;
}

// The fast order for the usual case: every number at most 16 characters of
// a fixed alphabet (blank, "(", ")", "+", "-", digits). Each character
// becomes its 4-bit rank (0 ends the text), ranks in byte order, so a
// number is one 64-bit key that orders as its text does.
constexpr std::string_view kPackedAlphabet = " ()+-0123456789";

// Filled at compile time. The 15 characters take codes 1 to 15, so "+" is 4, "0" is 6 and "9" is
// 15. Code 0 marks a character outside the alphabet and also the end of a number, so four bits
// have no room for another symbol.
struct PackTables {
  uint8_t code[256] = {};
  char symbol[16] = {};
  constexpr PackTables() {
    for (size_t i = 0; i < kPackedAlphabet.size(); ++i) {
      code[static_cast<unsigned char>(kPackedAlphabet[i])] = static_cast<uint8_t>(i + 1);
      symbol[i + 1] = kPackedAlphabet[i];
    }
  }
};
constexpr PackTables kPack;

// Fills the key from the top: "+12" has the codes 4, 7, 8 and gives 0x4780000000000000. Unused
// places stay 0, which puts a number before any longer one that begins with it. False means the
// number is too long or has another character, and key may then be half filled.
bool pack(std::string_view n, uint64_t& key) {
  if (n.size() > 16) return false;
  key = 0;
  int shift = 60;
  for (unsigned char c : n) {
    uint64_t code = kPack.code[c];
    if (code == 0) return false;
    key |= code << shift;
    shift -= 4;
  }
  return true;
}

// Reverses pack and returns the length. out needs room for 16 characters and gets no closing zero.
size_t unpack(uint64_t key, char* out) {
  size_t n = 0;
  for (int shift = 60; shift >= 0; shift -= 4) {
    unsigned code = (key >> shift) & 0xf;
    if (code == 0) break;
    out[n++] = kPack.symbol[code];
  }
  return n;
}

// Two characters per key byte; a zero code gives a zero byte, so the 16
// bytes written into a zeroed record are the number and its padding.
struct PairTable {
  char pair[256][2] = {};
  constexpr PairTable() {
    for (int b = 0; b < 256; ++b) {
      // Byte 0x47 gives "+1", and 0x80 gives "2" and a zero byte. With a zero upper half the
      // number has already ended, so both bytes are zero.
      pair[b][0] = kPack.symbol[b >> 4];
      pair[b][1] = (b >> 4) == 0 ? '\0' : kPack.symbol[b & 0xf];
    }
  }
};
constexpr PairTable kPairs;

// The whole 50-byte record: the number and its zero padding.
void unpack_record(uint64_t key, char* record) {
  // The key's eight bytes, highest first, yield 16 characters. The rest of the record is cleared
  // explicitly, so the caller may pass uninitialised memory.
  for (int i = 0; i < 8; ++i) std::memcpy(record + 2 * i, kPairs.pair[(key >> (56 - 8 * i)) & 0xff], 2);
  std::memset(record + 16, 0, smsgw::link::kNumberRecordSize - 16);
}

// LSD radix sort of the keys, a byte a pass; a pass in which every key has
// the same byte is skipped (numbers share their leading characters).
void radix_sort(std::vector<uint64_t>& keys) {
  // Six digits of 11 bits cover the 64-bit key; the last one holds only the top 9 bits. The passes
  // run from the lowest digit up, and each keeps the order the earlier ones made among equal
  // digits.
  constexpr int kBits = 11, kDigits = 6, kBuckets = 1 << kBits;
  static thread_local std::vector<uint64_t> spare;
  // The scratch vector and the counters are kept per thread, so later sorts can reuse the memory.
  spare.resize(keys.size());
  static thread_local uint32_t counts[kDigits][kBuckets];
  std::memset(counts, 0, sizeof counts);
  for (uint64_t k : keys)  // every digit's histogram in one reading
    for (int d = 0; d < kDigits; ++d) ++counts[d][(k >> (kBits * d)) & (kBuckets - 1)];
  for (int d = 0; d < kDigits; ++d) {
    uint32_t* count = counts[d];
    // One bucket holding all the keys means this digit would not change their order. An empty
    // input skips every pass in the same way, since its size 0 equals the first count.
    if (std::find(count, count + kBuckets, keys.size()) != count + kBuckets) continue;
    uint32_t offset = 0;
    // Turns counts into start positions: 3, 0, 2 become 0, 3, 3. Each start then moves on as keys
    // are placed in its bucket.
    for (int i = 0; i < kBuckets; ++i) offset += std::exchange(count[i], offset);
    const int shift = kBits * d;
    for (uint64_t k : keys) spare[count[(k >> shift) & (kBuckets - 1)]++] = k;
    // After the swap the sorted keys are in keys again, so the result is there however many passes
    // were skipped.
    keys.swap(spare);
  }
}

NumberKey make_key(std::string_view text, uint32_t order) {
  NumberKey key;
  key.order = order;
  key.text = text;
  key.hi = packed(text, 0);
  key.lo = packed(text, 8);
  return key;
}

// <0, 0, >0 as the folded texts compare.
int compare_folded(const NumberKey& a, const NumberKey& b) {
  if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  // Equal hi and lo settle the matter when both texts fit in 16 bytes. Longer texts go on from
  // byte 16, and if one is the beginning of the other, the shorter comes first.
  if (a.text.size() <= 16 && b.text.size() <= 16) return 0;
  size_t n = std::min(a.text.size(), b.text.size());
  for (size_t i = 16; i < n; ++i) {
    int ca = fold(static_cast<unsigned char>(a.text[i]));
    int cb = fold(static_cast<unsigned char>(b.text[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.text.size() == b.text.size() ? 0 : (a.text.size() < b.text.size() ? -1 : 1);
}

// Folds by the same rule as compare_folded, so the set in arrivals counts as duplicates what the
// later sort treats as equal.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}

// Items of a list, each ended by "^|^"; a trailing piece without its end is
// not an item.
template <class F>
void for_each_item(std::string_view list, F&& f) {
  // "a^|^b^|^c" yields a and b. Two ends in a row yield an empty item, which the callbacks have to
  // cope with.
  for (size_t at; (at = list.find(kListItemEnd)) != std::string_view::npos;) {
    f(list.substr(0, at));
    list.remove_prefix(at + kListItemEnd.size());
  }
}

// Accepts the word alone or with a single end mark. The exact size keeps out a list that merely
// begins with the word and goes on with further items.
bool is_whole_list(std::string_view list, std::string_view word) {
  return list == word || (list.size() == word.size() + kListItemEnd.size() &&
                          list.starts_with(word) && list.ends_with(kListItemEnd));
}

// Collects one job's recipients in two forms: the numbers to send to, in set, and the text for the
// outbox record, in result. The set holds views into the job and the address book, so both must
// outlive it. An unknown entry sets invalid, for API jobs only, and the expansion goes on;
// abandoned stops it.
struct Expander {
  const AddressBook& book;
  const Groups& groups;
  bool api;
  RecipientSet set;
  RecipientExpansion result;

  // Puts a comma before each item, the first included: 555 and Bob give ",555,Bob". Items are
  // noted as they were submitted, not as the numbers they expand to.
  void note(std::string_view item) {
    result.outbox_recipients += ',';
    result.outbox_recipients += item;
  }

  void add_explicit(std::string_view number) {
    if (number.empty()) return;
    if (number.size() > smsgw::link::kNumberRecordSize) {
      smsgw::diagnostic("debug: msgcore: expand: number longer than 50 characters skipped\n");
      return;
    }
    set.add_explicit(number);
  }

  void add_all_entries() {
    const auto& all = book.ordered();
    set.reserve(all.size());
    // The entries lie apart in memory: ask for them a little ahead, so that
    // their reads overlap instead of waiting one after the other.
    constexpr size_t kAhead = 32;
    for (size_t i = 0; i < all.size(); ++i) {
      if (i + kAhead < all.size()) {
        // The string object may span two cache lines, so both its first and its last byte are
        // asked for.
        const char* number = reinterpret_cast<const char*>(&all[i + kAhead]->number);
        __builtin_prefetch(number);
        __builtin_prefetch(number + sizeof(std::string) - 1);
      }
      set.add_from_book(all[i]->number);
    }
  }

  void add_all_group_members() {
    for (const auto& group : groups.all())
      for (const Entry* e : group->members) set.add_from_book(e->number);
  }

  void add_key(std::string_view key) {
    if (const auto* list = book.find_key(key))
      for (const auto& e : *list) set.add_from_book(e->number);
  }

  // A name given without its number.
  void resolve_name(std::string_view name) {
    // In this mode the name itself is the key, and all entries listed under it are added. An
    // unknown name makes an API job invalid, while for other jobs it simply adds nobody.
    if (book.mode() == KeyMode::by_name) {
      const auto* list = book.find_key(name);
      if (!list || list->empty()) {
        if (api) result.invalid = true;
        return;
      }
      for (const auto& e : *list) set.add_from_book(e->number);
      return;
    }
    // In the other mode the name is only a way to a number: the first entry of that name supplies
    // the key, and everything listed under that key is added. An unknown name abandons the whole
    // job, API or not.
    auto named = book.entries_named(name);
    if (named.empty()) {
      result.abandoned = true;
      return;
    }
    add_key(named.front()->number);
  }

  void numbers(std::string_view list) {
    for_each_item(list, [&](std::string_view number) {
      add_explicit(number);
      note(number);
    });
  }

  void names(std::string_view list) {
    std::string_view number;
    bool have_number = false;
    for_each_item(list, [&](std::string_view item) {
      // Items come in pairs, number then name, and "0" stands for a number not given.
      // "0^|^Bob^|^555^|^Ann^|^" looks up Bob, adds 555 and notes ",Bob,Ann". A last number
      // without its name is ignored.
      if (!have_number) {
        number = item;
        have_number = true;
        return;
      }
      have_number = false;
      if (result.abandoned) return;
      if (number != "0")
        add_explicit(number);
      else
        resolve_name(item);
      note(item);
    });
  }

  void group_list(std::string_view list) {
    for_each_item(list, [&](std::string_view name) {
      if (const Group* g = groups.find(name)) {
        for (const Entry* e : g->members) set.add_from_book(e->number);
      } else if (api) {
        result.invalid = true;
      }
      note(name);
    });
  }

  void list(std::string_view text, void (Expander::*items)(std::string_view)) {
    // An abandoned expansion skips the remaining lists, since its result is not used.
    if (text.empty() || result.abandoned) return;
    // The two special words are recognised in whichever list they appear, before the list's own
    // item handler sees them.
    if (is_whole_list(text, kAllEntries)) {
      add_all_entries();
      note(kAllEntries);
    } else if (is_whole_list(text, kAllGroupMembers)) {
      add_all_group_members();
      note(kAllGroupMembers);
    } else {
      (this->*items)(text);
    }
  }
};

}  // namespace

namespace {

// The book numbers that the 20,000 limit lets in, then the explicit ones,
// in arrival order.
std::vector<std::string_view> arrivals(const std::vector<std::string_view>& book,
                                       const std::vector<std::string_view>& explicit_numbers) {
  std::vector<std::string_view> all;
  all.reserve(std::min<size_t>(book.size(), kMaxBookRecipients) + explicit_numbers.size());
  // A book this small cannot exceed the limit, so duplicates may stay in; sorted_general removes
  // them later.
  if (book.size() <= static_cast<size_t>(kMaxBookRecipients)) {
    all.insert(all.end(), book.begin(), book.end());
  } else {
    // Only here can the limit bite: count distinct numbers in arrival order.
    std::unordered_set<std::string> seen;
    for (auto number : book) {
      // Only distinct numbers use up the limit, so repeats in the book do not push later entries
      // out. Explicit numbers are appended afterwards without any limit.
      if (seen.size() >= static_cast<size_t>(kMaxBookRecipients)) break;
      if (seen.insert(folded(number)).second) all.push_back(number);
    }
  }
  all.insert(all.end(), explicit_numbers.begin(), explicit_numbers.end());
  return all;
}

std::vector<std::string_view> sorted_general(const std::vector<std::string_view>& all) {
  std::vector<NumberKey> keys;
  keys.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) keys.push_back(make_key(all[i], static_cast<uint32_t>(i)));
  std::sort(keys.begin(), keys.end(), [](const NumberKey& a, const NumberKey& b) {
    int c = compare_folded(a, b);
    // std::sort does not keep the order of equals, so arrival decides between them. After "Bob1"
    // and "BOB1" the first spelling survives, and a book number wins over an explicit one because
    // it arrived earlier.
    return c != 0 ? c < 0 : a.order < b.order;
  });
  std::vector<std::string_view> out;
  out.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    if (i == 0 || compare_folded(keys[i - 1], keys[i]) != 0) out.push_back(keys[i].text);
  return out;
}

}  // namespace

std::string SortedNumbers::operator[](size_t i) const {
  if (!packed_) return std::string(texts_[i]);
  char text[16];
  return std::string(text, unpack(keys_[i], text));
}

std::vector<std::string> SortedNumbers::all() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

// The caller provides size() times kNumberRecordSize bytes, which need not be cleared, because
// both branches write each record in full.
void SortedNumbers::write_records(char* records) const {
  if (packed_) {
    for (uint64_t key : keys_) {
      unpack_record(key, records);
      records += smsgw::link::kNumberRecordSize;
    }
    return;
  }
  for (size_t i = 0; i < size(); ++i) {
    char* record = records + i * smsgw::link::kNumberRecordSize;
    std::memset(record, 0, smsgw::link::kNumberRecordSize);
    write_record(i, record);
  }
}

// Unpacked text is copied without padding and cut at the record size, so the caller must have
// zeroed the record. Packed numbers bring their own padding.
void SortedNumbers::write_record(size_t i, char* record) const {
  if (packed_) {
    unpack_record(keys_[i], record);
  } else {
    std::memcpy(record, texts_[i].data(), std::min(texts_[i].size(), smsgw::link::kNumberRecordSize));
  }
}

// A single number that does not pack turns the fast path off for good. keys_ is then incomplete
// and no longer used, which is harmless because book_ and explicit_ hold every number too.
void RecipientSet::add_key(std::string_view number) {
  uint64_t key;
  if (packable_ && pack(number, key))
    keys_.push_back(key);
  else
    packable_ = false;
}

void RecipientSet::reserve(size_t more) {
  book_.reserve(book_.size() + more);
  if (packable_) keys_.reserve(keys_.size() + more);
}

void RecipientSet::add_from_book(std::string_view number) {
  book_.push_back(number);
  add_key(number);
}

void RecipientSet::add_explicit(std::string_view number) {
  explicit_.push_back(number);
  add_key(number);
}

// Works on a copy, so the set can still be added to; take_sorted empties it instead.
SortedNumbers RecipientSet::sorted() const {
  RecipientSet copy = *this;
  return copy.take_sorted();
}

SortedNumbers RecipientSet::take_sorted() {
  SortedNumbers out;
  // The packed keys carry neither arrival order nor origin, so a book above the limit has to take
  // the general way even if each number would pack.
  if (!packable_ || book_.size() > static_cast<size_t>(kMaxBookRecipients)) {
    out.texts_ = sorted_general(arrivals(book_, explicit_));
  } else {
    out.packed_ = true;
    out.keys_ = std::move(keys_);
    radix_sort(out.keys_);
    // The keys are sorted, so equal numbers are neighbours. The packed alphabet has no letters, so
    // equal keys mean identical spelling and it does not matter which one stays.
    out.keys_.erase(std::unique(out.keys_.begin(), out.keys_.end()), out.keys_.end());
  }
  *this = RecipientSet();
  return out;
}

RecipientExpansion expand_recipients(const SubmittedJob& job, const AddressBook& book,
                                     const Groups& groups, bool api) {
  // The lists run in the order numbers, names, groups, which fixes the order of the outbox text.
  // When the numbers were not packed, the result still refers to text in the job and the book, so
  // both must live until the job file is written.
  Expander x{book, groups, api, {}, {}};
  x.list(job.numbers, &Expander::numbers);
  x.list(job.names, &Expander::names);
  x.list(job.groups, &Expander::group_list);
  if (!x.result.abandoned) x.result.numbers = x.set.take_sorted();
  return std::move(x.result);
}

Parsed<SendRequest> parse_send_request(std::string_view request) {
  using R = Parsed<SendRequest>;
  // Both prefixes are optional, but "api " is recognised only after "send-sms " has been taken
  // off. What is left, up to the first line end and without trailing blanks, is the path.
  if (request.starts_with("send-sms ")) request.remove_prefix(9);
  SendRequest out;
  if (request.starts_with("api ")) {
    out.api = true;
    request.remove_prefix(4);
  }
  size_t end = request.find_first_of("\r\n");
  request = request.substr(0, end);
  while (!request.empty() && request.back() == ' ') request.remove_suffix(1);
  if (!acceptable_job_path(request)) return R::fail("job path not acceptable: " + std::string(request));
  out.path.assign(request);
  return R::ok(std::move(out));
}

bool convert_submitted_file(std::string_view path) {
  // The scratch name is fixed, so conversions have to run one at a time. If this first move fails,
  // the submitted file is left where it was.
  if (!move_file(path, kConversionScratchPath)) return false;
  auto text = read_file_limited(kConversionScratchPath, kConversionReadLimit);
  std::optional<SubmittedJob> job;
  if (text && !text->empty() && text->size() <= kMaxJobFileSize) {
    auto parsed = parse_submitted_job(*text);
    if (parsed)
      job = std::move(parsed.value());
    else
      smsgw::diagnostic("debug: msgcore: convert_submitted_file: %s\n", parsed.error().c_str());
  }
  // The converted text goes into the moved file, which then takes its old
  // name again: PATH is made anew without a second file.
  if (job && overwrite_file(kConversionScratchPath, encode_converted_job(*job)) &&
      move_file(kConversionScratchPath, path))
    return true;
  // After any later failure neither the scratch file nor the submitted one is kept.
  remove_path(kConversionScratchPath);
  remove_path(path);
  return false;
}

bool recreate_converted_file(std::string_view path, std::string_view stored_text) {
  auto job = parse_submitted_job(stored_text);
  // The stored text is parsed before the file is touched, so text that does not parse leaves an
  // existing file as it is. A failed write, in contrast, removes the file.
  if (!job) return false;
  if (overwrite_file(path, encode_converted_job(*job))) return true;
  remove_path(path);
  return false;
}

namespace {

// A fresh file made from a temporary name: name + suffix for jobs, "/var"
// + name for outbox records. Returns the path, or nothing.
std::optional<std::string> write_fresh(std::string_view prefix, std::string_view suffix,
                                       std::string_view bytes,
                                       const std::function<std::string(const std::string&)>& name_of,
                                       std::string_view chosen = {}) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string temp = chosen.empty() ? fresh_temp_name() : std::string(chosen);
    std::string path = std::string(prefix) + name_of(temp) + std::string(suffix);
    if (write_new_file(path, bytes)) return path;
    // Only a name already in use is worth another round, since a new name may be free. A chosen
    // name gets a single try, because the caller wants that name or none. errno is read here
    // before another call can change it.
    if (errno != EEXIST || !chosen.empty()) return std::nullopt;
  }
  return std::nullopt;
}

// With API id 12, modem 3 and priority 1 this gives "-12-3-1" for an API job and "-3-1" for any
// other.
std::string job_suffix(bool api, const JobRouting& r) {
  return api ? "-" + std::to_string(r.api_id) + "-" + std::to_string(r.modem) + "-" +
                   std::to_string(r.priority)
             : "-" + std::to_string(r.modem) + "-" + std::to_string(r.priority);
}

}  // namespace

std::optional<std::string> write_job_file(const SubmittedJob& job,
                                          const SortedNumbers& numbers, bool api,
                                          const JobRouting& routing, std::string_view temp_name) {
  using smsgw::link::kJobHeaderSize;
  using smsgw::link::kNumberRecordSize;
  // Every byte is written below, so the buffer is not cleared first.
  const size_t size = kJobHeaderSize + job.message.size() + numbers.size() * kNumberRecordSize;
  std::unique_ptr<char[]> bytes(new char[size]);
  std::string header = smsgw::link::encode_job_header(static_cast<uint32_t>(numbers.size()),
                                                      job.encoding,
                                                      static_cast<uint32_t>(job.message.size()));
  std::memcpy(bytes.get(), header.data(), kJobHeaderSize);
  std::memcpy(bytes.get() + kJobHeaderSize, job.message.data(), job.message.size());
  numbers.write_records(bytes.get() + kJobHeaderSize + job.message.size());
  return write_fresh("", job_suffix(api, routing), std::string_view(bytes.get(), size),
                     [](const std::string& t) { return t; }, temp_name);
}

// Uses the shared queue, so a record that the store does not take now is kept there for the loop's
// next retry.
void send_outbox_add(int outbox_fd, const std::string& outbox_path) {
  outbox_handoff().add(outbox_fd, outbox_path);
}

ExpandedSend expand_send(const SendContext& context, std::string_view path, bool api,
                         bool load_balancer) {
  ExpandedSend out;
  out.api = api;
  // Parsed before anything can fail, so an early return still carries the routing. Such a return
  // leaves outcome at its initial value.
  out.routing = smsgw::link::parse_job_routing(path);
  const uint32_t id = out.routing.api_id;
  long long size = regular_file_size(path);
  auto bytes = size < 0 ? std::nullopt : read_file_limited(path, static_cast<size_t>(size));
  if (!bytes) return out;
  if (api) (void)set_api_status(id, api_status::kStarted);
  auto job = parse_converted_job(*bytes);
  if (!job) {
    smsgw::diagnostic("debug: msgcore: expand_send: %s\n", job.error().c_str());
    remove_path(path);
    if (api) (void)set_api_status(id, api_status::kJobFileUnusable);
    return out;
  }
  RecipientExpansion recipients = expand_recipients(*job, context.book, context.groups, api);
  if (recipients.abandoned) {
    remove_path(path);
    if (api) (void)set_api_status(id, api_status::kNameOrGroupMissing);
    out.outcome = ExpandOutcome::abandoned;
    return out;
  }
  // Only an API job can be marked invalid, so the status is set here without testing api again.
  if (recipients.invalid) {
    // Nothing goes out: no job file, no outbox record of a message never sent.
    remove_path(path);
    (void)set_api_status(id, api_status::kNameOrGroupMissing);
    out.outcome = ExpandOutcome::invalid_api;
    return out;
  }
  // In a deferred send the converted file stays in place and the outbox record is not announced.
  // The caller then has to finish with complete_direct_send or go back with undo_direct_send,
  // which rebuilds the job from that file.
  const bool deferred = context.announce_first && !load_balancer;
  auto job_path = write_job_file(*job, recipients.numbers, api, out.routing, context.job_name);
  if (!job_path) {
    if (!deferred) remove_path(path);
    return out;
  }
  // The second value is 1 for a job meant for the load balancer and 0 for a direct one. It stands
  // until an outcome is written over it. Moving the recipient text out is fine because the job
  // file has been written already.
  OutboxRecord record{std::move(recipients.outbox_recipients), load_balancer ? 1 : 0,
                      job->encoding, id, job->message, job->user};
  auto outbox_path = write_fresh("/var", "", encode_outbox_record(record),
                                 [](const std::string& t) { return t; }, context.record_name);
  if (!outbox_path) {
    if (!deferred) remove_path(path);
    // Without its outbox record the job file is removed too, so a failed expansion does not leave
    // half of the pair behind.
    remove_path(*job_path);
    return out;
  }
  if (deferred) {
    out.outbox_path = *outbox_path;
  } else if (!load_balancer) {
    remove_path(path);
    send_outbox_add(context.outbox_fd, *outbox_path);
  } else {
    remove_path(path);
    // Creates an empty file to claim an unused name, which the outbox record then replaces. If the
    // move fails, the placeholder is removed and the record is handed back under its first name,
    // so outbox_path names the real file either way.
    auto parked = write_fresh("", "", "", [](const std::string& t) { return t; });
    if (parked && move_file(*outbox_path, *parked)) {
      out.outbox_path = *parked;
    } else {
      if (parked) remove_path(*parked);
      out.outbox_path = *outbox_path;
    }
  }
  out.job_path = std::move(*job_path);
  out.outcome = ExpandOutcome::expanded;
  return out;
}

// The second half of a deferred send: it drops the converted file that expand_send had kept and
// announces the record it had held back.
void complete_direct_send(const SendContext& context, const ExpandedSend& expanded,
                          std::string_view path) {
  remove_path(path);
  if (!expanded.outbox_path.empty()) send_outbox_add(context.outbox_fd, expanded.outbox_path);
}

// Removes what the expansion made, then turns the converted file back into the submitted form, the
// one convert_submitted_file can parse when the job is tried again. If it cannot be read or
// rewritten, the file is deleted and the result is false.
bool undo_direct_send(const ExpandedSend& expanded, std::string_view path) {
  if (!expanded.job_path.empty()) remove_path(expanded.job_path);
  if (!expanded.outbox_path.empty()) remove_path(expanded.outbox_path);
  long long size = regular_file_size(path);
  auto bytes = size < 0 ? std::nullopt : read_file_limited(path, static_cast<size_t>(size));
  auto job = bytes ? parse_converted_job(*bytes) : Parsed<SubmittedJob>::fail("unreadable");
  if (job && overwrite_file(path, build_submitted_job(*job))) return true;
  remove_path(path);
  return false;
}

}  // namespace msgcore
