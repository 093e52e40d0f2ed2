// The radix tree of the address book and the entry operations on it.
#include "msgcore/address_book.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <new>


namespace msgcore {

struct AddressBook::Node {
  Node() = default;
  explicit Node(std::string_view text) : fragment(text) {}
  std::string fragment;  // key text in index form (folded in name mode)
  NodePtr child;         // first node that continues this key
  NodePtr next;          // next sibling, greater first byte
  EntryList entries;            // by other field, byte-wise; owned by the book
  bool pooled = false;          // memory in the book's node blocks
};

void AddressBook::NodeDelete::operator()(Node* n) const {
  if (n->pooled)
    n->~Node();
  else
    delete n;
}

AddressBook::NodePtr AddressBook::make_node() { return NodePtr(new Node()); }

AddressBook::NodePtr AddressBook::pooled_node(std::string_view fragment) {
  constexpr size_t kNodesPerBlock = 1024;
  if (nodes_left_in_block_ == 0) {
    node_blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kNodesPerBlock * sizeof(Node)));
    next_pooled_ = reinterpret_cast<Node*>(node_blocks_.back().get());
    nodes_left_in_block_ = kNodesPerBlock;
  }
  Node* n = new (next_pooled_++) Node(fragment);
  --nodes_left_in_block_;
  n->pooled = true;
  return NodePtr(n);
}

namespace {

// Letter case folding of the C locale (the daemon never changes locale),
// as a table: the index compares folded bytes on every step.
struct FoldTable {
  unsigned char map[256];
  FoldTable() {
    for (int c = 0; c < 256; ++c) map[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
};
const FoldTable kFold;

inline unsigned char fold(unsigned char c) { return kFold.map[c]; }

// Byte comparison of two texts with an optional fold: <0, 0, >0.
int compare_text(std::string_view a, std::string_view b, bool folded) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (folded) x = fold(x), y = fold(y);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Eight bytes at a time, for the loading: each byte on its own, so the
// order of the bytes in the word does not matter.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// The high bit of every byte of x that is zero, and of no other byte.
inline uint64_t zero_bytes(uint64_t x) { return ~(((x & ~kHighs) + ~kHighs) | x | ~kHighs); }

inline uint64_t line_breaks(uint64_t x) {
  return zero_bytes(x ^ ('\n' * kOnes)) | zero_bytes(x ^ ('\r' * kOnes));
}

// 'A'..'Z' to 'a'..'z', as the fold table does.
inline uint64_t fold_word(uint64_t x) {
  uint64_t low = x & ~kHighs;
  uint64_t at_least_a = low + (0x80 - 'A') * kOnes;
  uint64_t above_z = low + (0x80 - 'Z' - 1) * kOnes;
  uint64_t upper = at_least_a & ~above_z & ~x & kHighs;
  return x | (upper >> 2);
}

// Copies n bytes, folded in name mode; true when one is a line break.
bool copy_key_checking(const char* in, char* out, size_t n, bool fold_case) {
  uint64_t breaks = 0;
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t x;
    std::memcpy(&x, in + k, 8);
    breaks |= line_breaks(x);
    if (fold_case) x = fold_word(x);
    std::memcpy(out + k, &x, 8);
  }
  bool tail_break = false;
  for (; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(in[k]);
    tail_break |= c == '\n' || c == '\r';
    out[k] = static_cast<char>(fold_case ? kFold.map[c] : c);
  }
  return breaks != 0 || tail_break;
}

// The length of the common start of two texts.
size_t common_prefix(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size()), i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Names and numbers are short: one pass over the bytes beats two searches.
bool has_line_break(std::string_view s) {
  for (char c : s)
    if (c == '\n' || c == '\r') return true;
  return false;
}

// A text that holds the stored line's separator "^|^", or ends in "^|" and
// so would form one with the separator that follows it, tears the saved line.
bool tears_stored_line(std::string_view s) {
  return s.find("^|^") != std::string_view::npos || s.ends_with("^|");
}

}  // namespace

std::string fold_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return compare_text(a, b, true) == 0;
}

namespace {

// The limits alone: what a text read from the stored book (split at the
// separators, so free of them) must meet.
bool entry_fields_fit(std::string_view name, std::string_view number, std::string_view description) {
  if (name.empty() || number.empty()) return false;
  if (name.size() > kMaxNameLength || number.size() > kMaxNumberLength) return false;
  if (description.size() > kMaxDescriptionLength) return false;
  return !has_line_break(name) && !has_line_break(number);
}

}  // namespace

bool entry_fields_valid(std::string_view name, std::string_view number,
                        std::string_view description) {
  if (tears_stored_line(name) || tears_stored_line(number) || tears_stored_line(description)) return false;
  return entry_fields_fit(name, number, description);
}

AddressBook::AddressBook(KeyMode mode) : mode_(mode) {}

// Sibling chains can be long; tear them down iteratively so a large book
// cannot exhaust the stack through recursive destructors.
AddressBook::~AddressBook() { clear(mode_); }

std::string_view AddressBook::key_of(const Entry& e) const {
  return mode_ == KeyMode::by_name ? e.name : e.number;
}

std::string_view AddressBook::other_of(const Entry& e) const {
  return mode_ == KeyMode::by_name ? e.number : e.name;
}

std::string AddressBook::normalize_key(std::string_view key) const {
  return mode_ == KeyMode::by_name ? fold_case(key) : std::string(key);
}

AddressBook::Node* AddressBook::find_node(std::string_view key) const {
  Node* n = root_.get();
  size_t i = 0;
  while (n && i < key.size()) {
    unsigned char want = key[i];
    while (n && static_cast<unsigned char>(n->fragment[0]) < want) n = n->next.get();
    if (!n || static_cast<unsigned char>(n->fragment[0]) != want) return nullptr;
    if (key.compare(i, n->fragment.size(), n->fragment) != 0) return nullptr;
    i += n->fragment.size();
    if (i == key.size()) return n;
    n = n->child.get();
  }
  return nullptr;
}

AddressBook::Node* AddressBook::insert_node(const std::string& key) {
  NodePtr* slot = &root_;
  size_t i = 0;
  for (;;) {
    Node* n = slot->get();
    unsigned char want = key[i];
    if (!n || static_cast<unsigned char>(n->fragment[0]) > want) {
      NodePtr fresh = make_node();
      fresh->fragment = key.substr(i);
      fresh->next = std::move(*slot);
      *slot = std::move(fresh);
      return slot->get();
    }
    if (static_cast<unsigned char>(n->fragment[0]) < want) {
      slot = &n->next;
      continue;
    }
    size_t common = 0;
    while (common < n->fragment.size() && i + common < key.size() &&
           n->fragment[common] == key[i + common])
      ++common;
    if (common < n->fragment.size()) {
      // The new key diverges inside this fragment: split it.
      NodePtr mid = make_node();
      mid->fragment = n->fragment.substr(0, common);
      n->fragment.erase(0, common);
      mid->next = std::move(n->next);
      mid->child = std::move(*slot);
      *slot = std::move(mid);
      n = slot->get();
    }
    i += common;
    if (i == key.size()) return n;
    slot = &n->child;
  }
}

AddressBook::AddResult AddressBook::add(std::string_view name, std::string_view number,
                                        std::string_view description, bool enforce_limit) {
  if (!entry_fields_valid(name, number, description)) return {kError, nullptr};
  if (enforce_limit && count_ >= kMaxEntries) return {kExceededMaxLimit, nullptr};
  std::string_view key = mode_ == KeyMode::by_name ? name : number;
  std::string_view other = mode_ == KeyMode::by_name ? number : name;
  // A key already present is reached without changing the tree, so the
  // duplicate check can follow the descent.
  std::string& folded = scratch_;
  folded.assign(key);
  if (mode_ == KeyMode::by_name)
    for (char& c : folded) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  Node* node = insert_node(folded);
  Entry** link = &node->entries.head_;
  for (; *link; link = &(*link)->next_same_key) {
    int c = compare_text(other_of(**link), other, false);
    if (c == 0) return {kDuplicate, nullptr};
    if (c > 0) break;
  }
  Entry* raw = new_entry(name, number, description);
  raw->next_same_key = *link;
  *link = raw;
  ++count_;
  order_dirty_ = true;
  return {kSuccess, raw};
}

Entry* AddressBook::find(std::string_view name, std::string_view number) const {
  std::string_view key = mode_ == KeyMode::by_name ? name : number;
  std::string_view other = mode_ == KeyMode::by_name ? number : name;
  Node* node = find_node(normalize_key(key));
  if (!node) return nullptr;
  for (const auto& e : node->entries)
    if (other_of(*e) == other) return e;
  return nullptr;
}

const EntryList* AddressBook::find_key(std::string_view key) const {
  Node* node = find_node(normalize_key(key));
  return node && !node->entries.empty() ? &node->entries : nullptr;
}

// Removes entry below slot, whose key continues with rest. A node left
// without entries is removed when it has no child, or merged with its child
// when that child is its only one.
bool AddressBook::remove_from_tree(NodePtr& slot, std::string_view rest, const Entry* entry) {
  NodePtr* s = &slot;
  while (*s && static_cast<unsigned char>((*s)->fragment[0]) < static_cast<unsigned char>(rest[0]))
    s = &(*s)->next;
  Node* n = s->get();
  if (!n || rest.compare(0, n->fragment.size(), n->fragment) != 0) return false;
  bool removed = false;
  if (rest.size() == n->fragment.size()) {
    Entry** link = &n->entries.head_;
    while (*link && *link != entry) link = &(*link)->next_same_key;
    if (!*link) return false;
    *link = entry->next_same_key;
    free_entry(const_cast<Entry*>(entry));
    removed = true;
  } else {
    removed = remove_from_tree(n->child, rest.substr(n->fragment.size()), entry);
    if (!removed) return false;
  }
  if (n->entries.empty()) {
    if (!n->child) {
      NodePtr gone = std::move(*s);
      *s = std::move(gone->next);
    } else if (!n->child->next) {
      NodePtr only = std::move(n->child);
      n->fragment += only->fragment;
      n->entries = only->entries;
      n->child = std::move(only->child);
    }
  }
  return removed;
}

void AddressBook::remove(const Entry* entry) {
  if (!entry) return;
  std::string key = normalize_key(key_of(*entry));
  if (remove_from_tree(root_, key, entry)) {
    --count_;
    order_dirty_ = true;
  }
}

void AddressBook::rebuild_order() const {
  ordered_.clear();
  ordered_.reserve(count_);
  std::vector<const Node*> stack;
  if (root_) stack.push_back(root_.get());
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    for (Entry* e : n->entries) ordered_.push_back(e);
    if (n->next) stack.push_back(n->next.get());
    if (n->child) stack.push_back(n->child.get());
  }
  order_dirty_ = false;
}

const std::vector<const Entry*>& AddressBook::ordered() const {
  if (order_dirty_) rebuild_order();
  return ordered_;
}

size_t AddressBook::position_of(const Entry* entry) const {
  const auto& all = ordered();
  bool folded = mode_ == KeyMode::by_name;
  auto it = std::lower_bound(all.begin(), all.end(), entry, [&](const Entry* a, const Entry* b) {
    int c = compare_text(key_of(*a), key_of(*b), folded);
    if (c != 0) return c < 0;
    return compare_text(other_of(*a), other_of(*b), false) < 0;
  });
  return static_cast<size_t>(it - all.begin());
}

IndexRange AddressBook::prefix_range(std::string_view prefix, bool count_all) const {
  std::string want = normalize_key(prefix);
  // Descend along the prefix; it may end inside a fragment.
  const Node* n = root_.get();
  size_t i = 0;
  const Node* below = nullptr;
  while (n && i < want.size()) {
    while (n && static_cast<unsigned char>(n->fragment[0]) < static_cast<unsigned char>(want[i]))
      n = n->next.get();
    if (!n || n->fragment[0] != want[i]) return {};
    size_t take = std::min(n->fragment.size(), want.size() - i);
    if (n->fragment.compare(0, take, want, i, take) != 0) return {};
    i += take;
    if (i == want.size()) {
      below = n;
      break;
    }
    n = n->child.get();
  }
  if (!below) return {};
  // The first entry of the subtree: leftmost path from below.
  const Node* first = below;
  while (first->entries.empty()) first = first->child.get();
  IndexRange range{position_of(first->entries.front()), 0, true};
  if (count_all) {
    // Every key below the node begins with the prefix, and they are a run of
    // the index order: the run ends where the keys stop matching.
    const auto& all = ordered();
    bool folded = mode_ == KeyMode::by_name;
    auto end = std::partition_point(all.begin() + range.first, all.end(), [&](const Entry* e) {
      std::string_view key = key_of(*e);
      return key.size() >= prefix.size() && compare_text(key.substr(0, prefix.size()), prefix, folded) == 0;
    });
    range.count = static_cast<size_t>(end - (all.begin() + range.first));
  }
  return range;
}

std::vector<const Entry*> AddressBook::entries_named(std::string_view name) const {
  std::vector<const Entry*> out;
  if (mode_ == KeyMode::by_name) {
    if (auto* list = find_key(name))
      for (Entry* e : *list) out.push_back(e);
    return out;
  }
  for (const Entry* e : ordered())
    if (equal_ignoring_case(e->name, name)) out.push_back(e);
  return out;
}

std::vector<const Entry*> AddressBook::entries_numbered(std::string_view number) const {
  std::vector<const Entry*> out;
  if (mode_ == KeyMode::by_number) {
    if (auto* list = find_key(number))
      for (Entry* e : *list) out.push_back(e);
    return out;
  }
  for (const Entry* e : ordered())
    if (e->number == number) out.push_back(e);
  return out;
}

namespace {

// A stable sort for input that is mostly in order already (a saved book):
// the ascending runs are found and merged pairwise.
template <class It, class Less>
void natural_merge_sort(It first, It last, Less less) {
  std::vector<It> bounds{first};
  for (It i = first; i != last;) {
    It j = std::next(i);
    while (j != last && !less(*j, *std::prev(j))) ++j;
    bounds.push_back(j);
    i = j;
  }
  while (bounds.size() > 2) {
    std::vector<It> merged{bounds.front()};
    for (size_t r = 0; r + 2 < bounds.size(); r += 2) {
      std::inplace_merge(bounds[r], bounds[r + 1], bounds[r + 2], less);
      merged.push_back(bounds[r + 2]);
    }
    if (bounds.size() % 2 == 0) merged.push_back(bounds.back());
    bounds = std::move(merged);
  }
}

}  // namespace

AddressBook::Loader::Loader(AddressBook& book, size_t expected_items) : book_(book) {
  book_.clear(book_.mode_);
  items_.reserve(expected_items);
  order_.reserve(expected_items);
}

// Checks one item and writes its key's index form while its bytes are at
// hand; notes whether the items still come in index order (a saved book
// does, nearly always).
void AddressBook::Loader::add(const LoadItem& item) {
  bool by_name = book_.mode_ == KeyMode::by_name;
  std::string_view key = by_name ? item.name : item.number;
  std::string_view other = by_name ? item.number : item.name;
  if (key.empty() || other.empty() || item.name.size() > kMaxNameLength ||
      item.number.size() > kMaxNumberLength || item.description.size() > kMaxDescriptionLength ||
      has_line_break(other))
    return;
  if (key_room_ < key.size()) {
    constexpr size_t kKeyBlock = 64 * 1024;
    key_blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kKeyBlock, key.size())));
    key_at_ = key_blocks_.back().get();
    key_room_ = std::max(kKeyBlock, key.size());
  }
  // The key's line-break check rides on its folding.
  char* out = key_at_;
  if (copy_key_checking(key.data(), out, key.size(), by_name)) return;
  key_at_ += key.size();
  key_room_ -= key.size();
  text_bytes_ += item.name.size() + item.number.size() + item.description.size();
  Key next{std::string_view(out, key.size()), static_cast<uint32_t>(items_.size()), 0};
  items_.push_back(item);
  if (!order_.empty()) {
    // The shared start serves the order check here and the building later.
    std::string_view before = order_.back().key;
    size_t common = common_prefix(before, next.key);
    next.common = static_cast<uint32_t>(common);
    if (in_order_) {
      int c;
      if (common < before.size() && common < next.key.size())
        c = static_cast<unsigned char>(next.key[common]) < static_cast<unsigned char>(before[common]) ? -1 : 1;
      else
        c = next.key.size() == before.size() ? 0 : (next.key.size() < before.size() ? -1 : 1);
      const LoadItem& last = items_[order_.back().item];
      if (c < 0 || (c == 0 && other < (by_name ? last.number : last.name))) in_order_ = false;
    }
  }
  order_.push_back(next);
}

void AddressBook::load(const std::vector<LoadItem>& items,
                       const std::function<void(const Entry*, uint64_t)>& on_added,
                       LoadStorage* storage) {
  Loader loader(*this, items.size());
  for (const LoadItem& item : items) loader.add(item);
  loader.finish(on_added, storage);
}

void AddressBook::Loader::finish(const std::function<void(const Entry*, uint64_t)>& on_added,
                                 LoadStorage* storage) {
  AddressBook& book = book_;
  const std::vector<LoadItem>& items = items_;
  std::vector<Key>& order = order_;
  bool by_name = book.mode_ == KeyMode::by_name;
  auto other_text = [&](const LoadItem& it) { return by_name ? it.number : it.name; };
  auto less = [&](const Key& a, const Key& b) {
    if (int c = a.key.compare(b.key); c != 0) return c < 0;
    return other_text(items[a.item]) < other_text(items[b.item]);
  };
  if (!in_order_) natural_merge_sort(order.begin(), order.end(), less);
  // The shared starts noted while adding hold while the order is the file's.
  bool commons_known = in_order_ && order.size() <= static_cast<size_t>(kMaxEntries);
  // Duplicates: the first in file order stays (the sort is stable). They
  // stand side by side; below the limit the building skips them.
  auto same = [&](const Key& a, const Key& b) {
    return a.key == b.key && other_text(items[a.item]) == other_text(items[b.item]);
  };
  if (order.size() > static_cast<size_t>(kMaxEntries)) {
    order.erase(std::unique(order.begin(), order.end(), same), order.end());
  }
  if (order.size() > static_cast<size_t>(kMaxEntries)) {
    std::vector<size_t> positions;
    for (const auto& o : order) positions.push_back(o.item);
    std::nth_element(positions.begin(), positions.begin() + (kMaxEntries - 1), positions.end());
    size_t last_kept = positions[kMaxEntries - 1];
    std::erase_if(order, [&](const Key& o) { return o.item > last_kept; });
  }

  // The texts of the entries kept: in the buffers handed over, or copied
  // side by side into one.
  char* texts = nullptr;
  if (storage) {
    book.loaded_storage_ = std::move(*storage);
  } else {
    book.loaded_texts_ = std::make_unique_for_overwrite<char[]>(text_bytes_ + 1);
    texts = book.loaded_texts_.get();
  }
  auto place = [&](std::string_view text) {
    if (!texts) return text;
    std::memcpy(texts, text.data(), text.size());
    std::string_view placed(texts, text.size());
    texts += text.size();
    return placed;
  };

  // Build the tree along the sorted keys: the path to the previous key is
  // kept as a stack, and every new node is the last child of its parent.
  struct Frame {
    Node* node;
    size_t start, end;  // the fragment's place in the key
  };
  std::vector<Frame> path;
  const std::string_view* previous = nullptr;
  Entry* previous_entry = nullptr;
  for (const Key& o : order) {
    const LoadItem& it = items[o.item];
    size_t common = !previous ? 0 : commons_known ? o.common : common_prefix(*previous, o.key);
    bool same_key = previous && common == previous->size() && common == o.key.size();
    if (same_key && other_text(it) == book.other_of(*previous_entry)) continue;  // a duplicate
    Entry* entry = book.entry_slot();
    entry->name = place(it.name);
    entry->number = place(it.number);
    entry->description = place(it.description);
    const Entry* raw = entry;
    if (same_key) {
      previous_entry->next_same_key = entry;  // sorted: the list's new tail
    } else {
      Node* sibling = nullptr;
      while (!path.empty() && path.back().start >= common) {
        sibling = path.back().node;
        path.pop_back();
      }
      NodePtr fresh = book.pooled_node(o.key.substr(common));
      fresh->entries.head_ = entry;
      Node* added = fresh.get();
      if (!path.empty() && path.back().end > common) {
        // The new key leaves the parent's fragment in its middle: split.
        Frame& top = path.back();
        size_t keep = common - top.start;
        NodePtr rest = book.pooled_node(std::string_view(top.node->fragment).substr(keep));
        top.node->fragment.resize(keep);
        rest->child = std::move(top.node->child);
        rest->entries = top.node->entries;
        top.node->entries = EntryList();
        rest->next = std::move(fresh);
        top.node->child = std::move(rest);
        top.end = common;
      } else if (sibling) {
        sibling->next = std::move(fresh);
      } else if (!path.empty()) {
        path.back().node->child = std::move(fresh);
      } else {
        book.root_ = std::move(fresh);
      }
      path.push_back({added, common, o.key.size()});
      previous = &o.key;
    }
    previous_entry = entry;
    ++book.count_;
    if (on_added) on_added(raw, items[o.item].groups);
  }
  book.order_dirty_ = true;
}

void AddressBook::clear(KeyMode mode) {
  std::vector<NodePtr> pending;
  if (root_) pending.push_back(std::move(root_));
  while (!pending.empty()) {
    NodePtr n = std::move(pending.back());
    pending.pop_back();
    if (n->child) pending.push_back(std::move(n->child));
    if (n->next) pending.push_back(std::move(n->next));
  }
  count_ = 0;
  mode_ = mode;
  ordered_.clear();
  order_dirty_ = true;
  blocks_.clear();
  free_entries_.clear();
  used_in_last_block_ = kBlockSize;
  node_blocks_.clear();
  nodes_left_in_block_ = 0;
  next_pooled_ = nullptr;
  loaded_texts_.reset();
  loaded_storage_ = LoadStorage();
}

Entry* AddressBook::entry_slot() {
  Entry* e;
  if (!free_entries_.empty()) {
    e = free_entries_.back();
    free_entries_.pop_back();
  } else {
    if (used_in_last_block_ == kBlockSize) {
      blocks_.push_back(std::make_unique<Entry[]>(kBlockSize));
      used_in_last_block_ = 0;
    }
    e = &blocks_.back()[used_in_last_block_++];
  }
  return e;
}

namespace {

// Gives the entry its own buffer holding the three texts.
void own_texts(Entry* e, std::string_view name, std::string_view number,
               std::string_view description) {
  auto buffer = std::make_unique_for_overwrite<char[]>(name.size() + number.size() + description.size() + 1);
  char* at = buffer.get();
  auto place = [&](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    std::string_view placed(at, text.size());
    at += text.size();
    return placed;
  };
  e->name = place(name);
  e->number = place(number);
  e->description = place(description);
  e->own = std::move(buffer);
}

}  // namespace

Entry* AddressBook::new_entry(std::string_view name, std::string_view number,
                              std::string_view description) {
  Entry* e = entry_slot();
  own_texts(e, name, number, description);
  return e;
}

void AddressBook::set_description(Entry* entry, std::string_view description) {
  // The old buffer is released only once the new one holds every text.
  own_texts(entry, entry->name, entry->number, description);
}

void AddressBook::free_entry(Entry* entry) {
  *entry = Entry{};
  free_entries_.push_back(entry);
}

size_t AddressBook::node_count() const {
  size_t total = 0;
  std::vector<const Node*> stack;
  if (root_) stack.push_back(root_.get());
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    ++total;
    if (n->next) stack.push_back(n->next.get());
    if (n->child) stack.push_back(n->child.get());
  }
  return total;
}

}  // namespace msgcore
