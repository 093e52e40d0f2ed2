// The address book in memory: entries indexed by a radix tree (compressed
// prefix tree) over their keys, in one of two key modes. The book owns its
// entries; groups (groups.h) and callers hold plain pointers into it, valid
// until the entry is removed or the book cleared.
//
// Key modes: by name (keys compared with every byte folded to lower case),
// by number (keys compared byte for byte). Entries with equal keys share one
// list, ordered by the other field byte-wise. Walking the tree depth first
// (a node's own list, then its child, then its next sibling) gives every
// entry in index order: by key, then by other field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace msgcore {

enum class KeyMode { by_name = 0, by_number = 1 };

inline constexpr int kMaxEntries = 20000;
inline constexpr size_t kMaxNameLength = 50;
inline constexpr size_t kMaxNumberLength = 50;
inline constexpr size_t kMaxDescriptionLength = 199;

// Messages the entry operations leave in the message buffer.
inline constexpr const char* kSuccess = "SUCCESS";
inline constexpr const char* kExceededMaxLimit = "Exceeded MAX Limit";
inline constexpr const char* kMaxEntriesReply =
    "ERROR:Maximum of 20,000 entries in Address Book has reached";
inline constexpr const char* kDuplicate = "ERROR:Duplicates exits already";
inline constexpr const char* kElementNotFound = "ERROR:Element Not Found";
inline constexpr const char* kKeyNotFound = "ERROR:Key Not Found";
inline constexpr const char* kEditFailed = "ERROR:Edit Failed";
inline constexpr const char* kError = "ERROR";

// The texts are views into storage the book owns: the one buffer of the
// stored book it loaded, or the entry's own buffer (its three texts side by
// side) for entries added or changed later. They stay valid while the entry
// is in the book.
struct Entry {
  std::string_view name;
  std::string_view number;
  std::string_view description;
  std::unique_ptr<char[]> own;  // null while the texts live in the loaded buffer
  Entry* next_same_key = nullptr;  // the next entry of the same key's list
};

// The entries of one key, by other field byte-wise, linked through their
// next_same_key. Iterating yields Entry pointers.
class EntryList {
 public:
  class iterator {
   public:
    using value_type = Entry*;
    using difference_type = std::ptrdiff_t;
    using reference = Entry*;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;
    iterator() = default;
    explicit iterator(Entry* e) : at_(e) {}
    Entry* operator*() const { return at_; }
    iterator& operator++() {
      at_ = at_->next_same_key;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const iterator&) const = default;

   private:
    Entry* at_ = nullptr;
  };
  iterator begin() const { return iterator(head_); }
  iterator end() const { return iterator(); }
  bool empty() const { return head_ == nullptr; }
  Entry* front() const { return head_; }
  size_t size() const {
    size_t n = 0;
    for (const Entry* e = head_; e; e = e->next_same_key) ++n;
    return n;
  }

 private:
  friend class AddressBook;
  Entry* head_ = nullptr;
};

// A run of consecutive entries in index order: positions [first, first+count).
struct IndexRange {
  size_t first = 0;
  size_t count = 0;
  bool found = false;  // some key begins with the prefix
};

// True when the name/number/description fit the limits of the book and
// the stored line format: name and number non-empty, at most 50 bytes,
// without line breaks; description at most 199 bytes; no text holds the
// stored line's separator "^|^" or ends in "^|".
bool entry_fields_valid(std::string_view name, std::string_view number,
                        std::string_view description);

class AddressBook {
 public:
  explicit AddressBook(KeyMode mode = KeyMode::by_name);
  ~AddressBook();
  AddressBook(const AddressBook&) = delete;
  AddressBook& operator=(const AddressBook&) = delete;

  KeyMode mode() const { return mode_; }
  int size() const { return count_; }

  // The key and the other field of an entry under the current mode.
  std::string_view key_of(const Entry& e) const;
  std::string_view other_of(const Entry& e) const;

  // The key text as the index compares it (folded in name mode).
  std::string normalize_key(std::string_view key) const;

  struct AddResult {
    const char* message;  // kSuccess, kExceededMaxLimit, kDuplicate, kError
    Entry* entry;         // the new entry on success, else null
  };
  // Inserts a copy of the entry. enforce_limit false lets an edit replace one
  // entry by another at the limit. Invalid fields give kError.
  AddResult add(std::string_view name, std::string_view number, std::string_view description,
                bool enforce_limit = true);

  // Replaces the description of an entry the book holds (fields as for add).
  void set_description(Entry* entry, std::string_view description);

  // The entry with this name and number (key taken from the field the mode
  // makes the key, other field compared exactly); null when none.
  Entry* find(std::string_view name, std::string_view number) const;

  // The entry list of a key (equal under the mode); null when the key is not
  // in the tree.
  const EntryList* find_key(std::string_view key) const;

  // Removes an entry the book holds; the caller has already taken it out of
  // its groups. The pointer is invalid afterwards.
  void remove(const Entry* entry);

  // Every entry in index order. The vector is rebuilt lazily after a change
  // and stays valid until the next change.
  const std::vector<const Entry*>& ordered() const;

  // The position of an entry in ordered().
  size_t position_of(const Entry* entry) const;

  // Entries whose key begins with prefix (compared as keys are), as a range
  // of ordered(). count_all false gives only the first position (count 0)
  // without walking the subtree, for pages after the first.
  IndexRange prefix_range(std::string_view prefix, bool count_all) const;

  // Name lookup, letter case ignored: every entry whose name equals name
  // without regard to case, in index order.
  std::vector<const Entry*> entries_named(std::string_view name) const;

  // Number lookup: every entry whose number equals number byte for byte,
  // in index order.
  std::vector<const Entry*> entries_numbered(std::string_view number) const;

  // One entry read from the stored book, with the bit mask of its groups
  // (bit g for the group at position g + 1).
  // The texts are views into the caller's buffer, copied for the entries
  // kept.
  struct LoadItem {
    std::string_view name, number, description;
    uint64_t groups = 0;
  };
  // Fills an empty book in one pass: the items are put in index order,
  // duplicates after the first (in item order) and items beyond the
  // 20,000-entry limit (in item order) are dropped, invalid ones skipped,
  // and the tree is built from the sorted keys without any search.
  // on_added(entry, groups) is called for every entry kept, in index order.
  //
  // The buffers the item texts point into may be handed over in storage:
  // the book then keeps them and its entries point into them; without it
  // the texts are copied.
  struct LoadStorage {
    std::unique_ptr<std::string> file;
    std::list<std::string> joined;  // a list: its strings never move
  };
  void load(const std::vector<LoadItem>& items,
            const std::function<void(const Entry*, uint64_t)>& on_added,
            LoadStorage* storage = nullptr);

  // The same loading in two steps, so that each item is checked and its
  // key put in index form while its bytes are at hand: add() takes the
  // items in file order as they are read, finish() builds the book. The
  // loader empties the book when made.
  class Loader {
   public:
    Loader(AddressBook& book, size_t expected_items);
    void add(const LoadItem& item);
    void finish(const std::function<void(const Entry*, uint64_t)>& on_added,
                LoadStorage* storage = nullptr);

   private:
    struct Key {
      std::string_view key;  // index form, in the key blocks
      uint32_t item;         // position in items_
      uint32_t common;       // length of the start shared with the key before it
    };
    AddressBook& book_;
    std::vector<LoadItem> items_;
    std::vector<Key> order_;
    std::vector<std::unique_ptr<char[]>> key_blocks_;
    char* key_at_ = nullptr;
    size_t key_room_ = 0;
    size_t text_bytes_ = 0;
    bool in_order_ = true;
  };

  // Drops every entry and sets the mode for the next loading.
  void clear(KeyMode mode);

  // Node count of the index, for tests of splitting and merging.
  size_t node_count() const;

 private:
  struct Node;
  // Nodes made while loading live in blocks of the book (pooled) and are
  // only destroyed, their memory going with the blocks; later ones are
  // allocated one by one.
  struct NodeDelete {
    void operator()(Node* n) const;
  };
  using NodePtr = std::unique_ptr<Node, NodeDelete>;
  static NodePtr make_node();
  NodePtr pooled_node(std::string_view fragment);
  std::vector<std::unique_ptr<std::byte[]>> node_blocks_;
  size_t nodes_left_in_block_ = 0;
  Node* next_pooled_ = nullptr;

  Node* find_node(std::string_view normalized) const;
  Node* insert_node(const std::string& normalized);
  bool remove_from_tree(NodePtr& slot, std::string_view rest, const Entry* entry);
  void rebuild_order() const;

  KeyMode mode_;
  int count_ = 0;
  NodePtr root_;  // first node of the top level; siblings through next
  mutable std::vector<const Entry*> ordered_;
  mutable bool order_dirty_ = true;
  std::string scratch_;  // folded key of the insertion under way

  // Entries live in blocks owned by the book (fewer, larger allocations
  // than one per entry); a removed entry's slot is reused.
  Entry* new_entry(std::string_view name, std::string_view number, std::string_view description);
  Entry* entry_slot();
  void free_entry(Entry* entry);
  static constexpr size_t kBlockSize = 1024;
  std::vector<std::unique_ptr<Entry[]>> blocks_;
  size_t used_in_last_block_ = kBlockSize;
  std::vector<Entry*> free_entries_;
  std::unique_ptr<char[]> loaded_texts_;  // the texts of the entries loaded
  LoadStorage loaded_storage_;            // or the buffers they were read into
};

// Case folding of the name mode, byte by byte.
std::string fold_case(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace msgcore
