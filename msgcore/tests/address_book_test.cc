// The radix-tree index: key modes, duplicates, ordering, limits, removal
// with merging, prefix ranges and the two lookups.
#include "msgcore/address_book.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace msgcore {
namespace {

// Prints the key before the other field, so one form of expectation serves both modes: "Ann/1" by
// name, "1/Ann" by number.
std::vector<std::string> keys_in_order(const AddressBook& book) {
  std::vector<std::string> out;
  for (const Entry* e : book.ordered()) out.push_back(std::string(book.key_of(*e)) + "/" + std::string(book.other_of(*e)));
  return out;
}

TEST(AddressBook, NameModeFoldsCaseForKeysButNotForOtherField) {
  AddressBook book(KeyMode::by_name);
  EXPECT_STREQ(book.add("Ann", "1", "").message, kSuccess);
  // A duplicate needs both an equal folded key and an equal other field. "ann" with 1 repeats
  // "Ann" with 1, while "ann" with 2 becomes a second entry under the same key.
  EXPECT_STREQ(book.add("ann", "1", "").message, kDuplicate);
  EXPECT_STREQ(book.add("ann", "2", "").message, kSuccess);
  ASSERT_NE(book.find_key("ANN"), nullptr);
  // The lookup returns the list of entries that share the key, here numbers 1 and 2.
  EXPECT_EQ(book.find_key("ANN")->size(), 2u);
  EXPECT_EQ(book.size(), 2);
  EXPECT_NE(book.find("aNN", "2"), nullptr);
  EXPECT_EQ(book.find("ann", "3"), nullptr);
}

TEST(AddressBook, NumberModeIsExactAndPrefixKeysCoexist) {
  AddressBook book(KeyMode::by_number);
  ASSERT_STREQ(book.add("x", "1234", "").message, kSuccess);
  ASSERT_STREQ(book.add("y", "123", "").message, kSuccess);
  ASSERT_STREQ(book.add("Y", "123", "").message, kSuccess);  // other field differs in case
  // "123" is a whole key and also the start of "1234", so the index must hold entries at a point
  // where a longer key continues. The names under one number are ordered by their bytes, which
  // puts "Y" before "y".
  EXPECT_EQ(keys_in_order(book), (std::vector<std::string>{"123/Y", "123/y", "1234/x"}));
  IndexRange r = book.prefix_range("12", true);
  EXPECT_EQ(r.first, 0u);
  EXPECT_EQ(r.count, 3u);
}

TEST(AddressBook, OrderIsByFoldedKeyThenOtherFieldWithSplitsAnywhere) {
  AddressBook book(KeyMode::by_name);
  // The names share starts of different lengths ("r", "rom", "roman", "rub"), and the short keys
  // "r" and "Rom" arrive last, so they must be fitted in above existing branches.
  for (const char* n : {"romane", "Romanus", "romulus", "rubens", "ruber", "rubicon", "r", "Rom"})
    ASSERT_STREQ(book.add(n, "5", "").message, kSuccess) << n;
  EXPECT_EQ(keys_in_order(book),
            (std::vector<std::string>{"r/5", "Rom/5", "romane/5", "Romanus/5", "romulus/5",
                                      "rubens/5", "ruber/5", "rubicon/5"}));
  // Positions count from zero in index order: r 0, Rom 1, romane 2, Romanus 3. "ROMA" is folded
  // and covers the last two.
  IndexRange r = book.prefix_range("ROMA", true);
  EXPECT_EQ(r.first, 2u);
  EXPECT_EQ(r.count, 2u);
  // With false only the start of the range is checked: rubens stands at position 5.
  r = book.prefix_range("rub", false);
  EXPECT_EQ(r.first, 5u);
  EXPECT_EQ(book.prefix_range("rx", true).count, 0u);
  // A prefix that runs on past the stored key "romane" matches nothing, although its first six
  // letters do.
  EXPECT_EQ(book.prefix_range("romanesque", true).count, 0u);
}

// "tester" extends the key "test" and "team" splits it after "te". Once both are gone the nodes
// must merge again, or the node count would stay above that of "test" alone.
TEST(AddressBook, RemovalMergesNodesBackToTheSameShape) {
  AddressBook book(KeyMode::by_name);
  book.add("test", "1", "");
  size_t alone = book.node_count();
  Entry* a = book.add("tester", "1", "").entry;
  Entry* b = book.add("team", "1", "").entry;
  EXPECT_GT(book.node_count(), alone);
  book.remove(a);
  book.remove(b);
  EXPECT_EQ(book.node_count(), alone);
  EXPECT_EQ(keys_in_order(book), (std::vector<std::string>{"test/1"}));
  // Removing the inner key of a chain keeps the longer one reachable.
  book.add("testing", "2", "");
  book.remove(book.find("test", "1"));
  EXPECT_NE(book.find("TESTING", "2"), nullptr);
  // "testing" is the only key left, so the chain has to shrink to a single node.
  EXPECT_EQ(book.node_count(), 1u);
  book.remove(book.find("testing", "2"));
  EXPECT_EQ(book.size(), 0);
  EXPECT_EQ(book.node_count(), 0u);
}

TEST(AddressBook, LimitAndInvalidFieldsChangeNothing) {
  AddressBook book(KeyMode::by_number);
  // Fills the book exactly to its limit with distinct numbers, so the next add is refused for the
  // count and not as a duplicate.
  for (int i = 0; i < kMaxEntries; ++i) ASSERT_TRUE(book.add("n", std::to_string(i), "").entry);
  EXPECT_STREQ(book.add("n", "x", "").message, kExceededMaxLimit);
  EXPECT_TRUE(book.add("n", "x", "", /*enforce_limit=*/false).entry);
  const std::string long51(51, 'a');
  // Each case spoils one field and keeps the others valid, so a refusal points to that one rule.
  struct Case { std::string name, number, description; } bad[] = {
      {"", "1", ""}, {"a", "", ""}, {long51, "1", ""}, {"a", long51, ""},
      {"a", "1", std::string(200, 'd')}, {"a\nb", "1", ""}, {"a", "1\r", ""},
      // the stored line's separator, or a text that would run into it
      {"a^|^b", "1", ""}, {"a", "1", "x^|^y"}, {"a^|", "1", ""}, {"a", "1", "x^|"}};
  // Passing false lifts only the limit on the count; the field rules still apply, and the full
  // book cannot be the cause of the error.
  for (const auto& c : bad) EXPECT_STREQ(book.add(c.name, c.number, c.description, false).message, kError);
  // The one entry above the limit is the add made with enforce_limit off; the refused ones left no
  // trace.
  EXPECT_EQ(book.size(), kMaxEntries + 1);
}

// In either mode one of the two lookups asks for the field that is not the key, yet both must give
// the same answers. "55" finds nothing, since a number must match in full.
TEST(AddressBook, LookupsByNameIgnoreCaseByNumberAreExact) {
  for (KeyMode mode : {KeyMode::by_name, KeyMode::by_number}) {
    AddressBook book(mode);
    book.add("Ann", "555", "");
    book.add("ANN", "556", "");
    book.add("Bob", "555", "");
    EXPECT_EQ(book.entries_named("ann").size(), 2u);
    EXPECT_EQ(book.entries_numbered("555").size(), 2u);
    EXPECT_EQ(book.entries_numbered("55").size(), 0u);
  }
}

// Loading in one pass builds the same index as adding one by one: same
// order, same node count, the first duplicate kept, the limit in file order.
TEST(AddressBook, BulkLoadMatchesIncrementalAdds) {
  for (KeyMode mode : {KeyMode::by_name, KeyMode::by_number}) {
    std::vector<AddressBook::LoadItem> items;
    // Adding at the end of a deque does not move the strings already in it, so references to
    // earlier texts stay valid while the list grows.
    std::deque<std::string> texts;
    unsigned seed = 7;
    // A fixed seed and unsigned arithmetic, which wraps by definition, produce the same items on
    // every run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // Long parts too, with the bytes around the letters and beyond ASCII:
    // keys of eight bytes and more are folded and compared by words.
    const char* parts[] = {"a", "A", "ab", "b", "Ba", "abc", "1", "12", "123", "x y",
                           "ABCDEFGHIJ", "abcdefgh@[", "Zz@[`{ZZ", "\xc3\x89T\xc3\xa9-\xc3\x89Tx"};
    for (int i = 0; i < 400; ++i) {
      std::string name = std::string(parts[next() % 14]) + parts[next() % 14];
      // Two draws from "1", "12" and "123" give at most nine numbers, so in number mode the 400
      // items share few keys and many entries sit under each.
      std::string number = std::string(parts[6 + next() % 3]) + parts[6 + next() % 3];
      texts.push_back(name);
      texts.push_back(number);
      texts.push_back("d" + std::to_string(i));
    }
    for (size_t i = 0; i < texts.size(); i += 3)
      items.push_back({texts[i], texts[i + 1], texts[i + 2], uint64_t{1} << (i % 3)});
    items.push_back({"", "1", "", 0});  // invalid: skipped
    // The carriage return stands at the tenth character, beyond the first eight-byte word. This
    // item and the next swap the two texts, so both forms are tried as name and as number.
    items.push_back({"ABCDEFGHI\rJ", "123456789\r", "", 0});
    items.push_back({"123456789\r", "ABCDEFGHI\rJ", "", 0});
    AddressBook added(mode);
    for (const auto& it : items) added.add(it.name, it.number, it.description);
    AddressBook loaded(mode);
    std::vector<const Entry*> seen;
    // The callback must run once for each entry kept, in index order; duplicates and invalid items
    // do not reach it, as the comparison with ordered() shows.
    loaded.load(items, [&](const Entry* e, uint64_t) { seen.push_back(e); });
    ASSERT_EQ(loaded.size(), added.size());
    EXPECT_EQ(loaded.node_count(), added.node_count());
    EXPECT_EQ(seen, loaded.ordered());
    // The two books own separate entries, so their fields are compared and not their addresses.
    for (size_t i = 0; i < added.ordered().size(); ++i) {
      const Entry* a = added.ordered()[i];
      const Entry* b = loaded.ordered()[i];
      EXPECT_EQ(a->name, b->name);
      EXPECT_EQ(a->number, b->number);
      EXPECT_EQ(a->description, b->description);
    }
    EXPECT_EQ(loaded.prefix_range("a", true).count, added.prefix_range("a", true).count);
    // Items already in index order (as a saved book holds them), each third
    // one twice: the loading that skips the sort builds the same book.
    std::vector<AddressBook::LoadItem> in_order;
    for (size_t i = 0; i < added.ordered().size(); ++i) {
      const Entry* e = added.ordered()[i];
      in_order.push_back({e->name, e->number, e->description, 0});
      // The second copy follows its original directly and carries another description, so a load
      // that kept the later one would show "again".
      if (i % 3 == 0) in_order.push_back({e->name, e->number, "again", 0});
    }
    AddressBook again(mode);
    again.load(in_order, nullptr);
    ASSERT_EQ(again.size(), added.size());
    EXPECT_EQ(again.node_count(), added.node_count());
    for (size_t i = 0; i < added.ordered().size(); ++i)
      EXPECT_EQ(again.ordered()[i]->description, added.ordered()[i]->description);
    // Removal must also work on an index built in one pass.
    loaded.remove(loaded.ordered()[3]);
    EXPECT_EQ(loaded.size(), added.size() - 1);
  }
  std::vector<AddressBook::LoadItem> many;
  std::deque<std::string> numbers;
  for (int i = 0; i < kMaxEntries + 5; ++i) {
    // The numbers run downwards from kMaxEntries + 5 to 1, so the five items over the limit are 5
    // to 1. Number 6 is the last one to fit, and 3 is dropped although it would sort early.
    numbers.push_back(std::to_string(kMaxEntries + 5 - i));
    many.push_back({"n", numbers.back(), "", 0});
  }
  AddressBook limited(KeyMode::by_name);
  limited.load(many, nullptr);
  EXPECT_EQ(limited.size(), kMaxEntries);
  EXPECT_EQ(limited.find("n", "3"), nullptr);  // among the last five in the file
  EXPECT_NE(limited.find("n", "6"), nullptr);
}

}  // namespace
}  // namespace msgcore
