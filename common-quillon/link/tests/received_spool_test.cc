// The spool of received messages: entry names, the set of messages taken
// without their datagram, and the entries' way through the stages.
#include "common-quillon/link/received_spool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common-quillon/appliance_files.h"

#include "common-quillon/tests/temp_root.h"

namespace smsgw::link {
namespace {

// A stem has four pieces: a 20-digit number, two more numbers, and the hash as 16 lower-case hex
// digits. Its stage is added as a suffix.
const std::string kStem = "00000001766300000000-4242-7-0123456789abcdef";

TEST(LinkReceivedSpool, NamesOfEveryStageRoundTripAndOthersAreRefused) {
  struct Case {
    SpoolStage stage;
    int64_t bound;
    const char* suffix;
  } stages[] = {{SpoolStage::kDriver, 0, ".recv"},
                {SpoolStage::kCore, 0, ".core"},
                {SpoolStage::kInbox, 0, ".inbox-0"},
                {SpoolStage::kInbox, 912345678901, ".inbox-912345678901"}};
  // Only the inbox stage writes its bound into the name. For the others it must read back as 0.
  for (const Case& c : stages) {
    SpoolEntry entry{kStem, "0123456789abcdef", c.stage, c.bound};
    EXPECT_EQ(build_spool_name(entry), kStem + c.suffix);
    auto parsed = parse_spool_name(kStem + c.suffix);
    ASSERT_TRUE(parsed) << c.suffix;
    EXPECT_EQ(parsed->stem, kStem);
    EXPECT_EQ(parsed->hash, "0123456789abcdef");
    EXPECT_EQ(parsed->stage, c.stage);
    EXPECT_EQ(parsed->row_bound, c.bound);
  }
  // The pieces are checked strictly: the hash must have exactly 16 lower-case digits, no piece may
  // be missing or added, and an inbox bound needs digits only, with 19 of them already too many.
  for (const std::string& name :
       {std::string(".new-Ab12Cd"), std::string("."), std::string(".recv"), kStem,
        kStem + ".sent", kStem + ".inbox-", kStem + ".inbox-12a", kStem + ".inbox-1234567890123456789",
        std::string("00000001766300000000-4242-7-0123456789ABCDEF.recv"),
        std::string("00000001766300000000-4242-7-0123456789abcde.recv"),
        std::string("00000001766300000000-4242-0123456789abcdef.recv"),
        std::string("0000000176630000000x-4242-7-0123456789abcdef.recv"),
        std::string("00000001766300000000-4242-7-0123456789abcdef-1.recv")})
    EXPECT_FALSE(parse_spool_name(name)) << name;
}

TEST(LinkReceivedSpool, NewStemsAreDistinctAndCarryTheHash) {
  std::string a = new_spool_stem("SMSG^|^x^|^");
  std::string b = new_spool_stem("SMSG^|^x^|^");
  EXPECT_NE(a, b);
  // This is a plain text comparison, so the order of making must show in the characters of the
  // name itself.
  EXPECT_LT(a, b) << "stems sort in the order they were made";
  auto parsed = parse_spool_name(a + ".recv");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->hash, spool_hash("SMSG^|^x^|^"));
  EXPECT_NE(spool_hash("SMSG^|^x^|^"), spool_hash("SMSG^|^y^|^"));
}

// The set counts copies: two equal messages added must be taken twice before the set no longer
// knows them.
TEST(LinkReceivedSpool, TakenSetForgetsEachCopyOnceAndKeepsTheNewest) {
  SpoolTakenSet taken;
  taken.add("a");
  taken.add("a");
  EXPECT_TRUE(taken.take("a"));
  EXPECT_TRUE(taken.take("a"));
  EXPECT_FALSE(taken.take("a"));
  // The loop runs up to and including kMax, adding one entry more than fits, so exactly "0" is
  // pushed out.
  for (size_t i = 0; i <= SpoolTakenSet::kMax; ++i) taken.add(std::to_string(i));
  EXPECT_EQ(taken.size(), SpoolTakenSet::kMax);
  EXPECT_FALSE(taken.take("0")) << "the oldest went";
  EXPECT_TRUE(taken.take(std::to_string(SpoolTakenSet::kMax)));
}

class LinkReceivedSpoolFiles : public smsgw::testing_support::TempRoot {
 protected:
  LinkReceivedSpoolFiles() : TempRoot({"/var/Inbox"}) {}
  // Reads the directory itself, not through list_spool, so that files which are no entries show up
  // too. Directory order is unspecified, hence the sort. The directory must exist, or the iterator
  // throws.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_ + kReceivedSpoolDir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(LinkReceivedSpoolFiles, AnEntryGoesThroughTheStagesAndIsFoundByItsBytes) {
  EXPECT_TRUE(list_spool(SpoolStage::kDriver).empty()) << "no spool yet is an empty one";
  const std::string first = "SMSG^|^+49^|^07/10/25^|^14:30:12^|^same^|^0^|^";
  const std::string other = "SMSG\x01^|^+49^|^07/10/25^|^14:30:12^|^other^|^0^|^";
  ASSERT_TRUE(spool_received(first));
  ASSERT_TRUE(spool_received(other));
  // The first message is spooled again after the other one, so the list holds first, other, first.
  // Equal bytes get an entry each instead of replacing one another.
  ASSERT_TRUE(spool_received(first));
  std::vector<SpoolEntry> waiting = list_spool(SpoolStage::kDriver);
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(files().size(), 3u) << "no temporary file is left";
  EXPECT_EQ(*read_spool_entry(waiting[1]), other);

  auto found = find_spool_entry(SpoolStage::kDriver, first);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->stem, waiting[0].stem) << "the oldest of two equal messages";
  // A single extra byte is enough for no match, and the search does not look beyond the stage it
  // is given.
  EXPECT_FALSE(find_spool_entry(SpoolStage::kDriver, first + "x"));
  EXPECT_FALSE(find_spool_entry(SpoolStage::kCore, first));

  // The stage is part of the file name, so a move yields a new entry. Later calls must use the
  // returned one, because the old entry names a file that is no longer there.
  auto core = move_spool_entry(*found, SpoolStage::kCore, 0, true);
  ASSERT_TRUE(core);
  EXPECT_EQ(list_spool(SpoolStage::kDriver).size(), 2u);
  ASSERT_EQ(list_spool(SpoolStage::kCore).size(), 1u);
  // The bound 41 is stored in the name, so a fresh listing below gets it back without opening the
  // file.
  auto inbox = move_spool_entry(*core, SpoolStage::kInbox, 41, true);
  ASSERT_TRUE(inbox);
  std::vector<SpoolEntry> storing = list_spool(SpoolStage::kInbox);
  ASSERT_EQ(storing.size(), 1u);
  EXPECT_EQ(storing[0].row_bound, 41);
  EXPECT_EQ(*read_spool_entry(storing[0]), first);
  EXPECT_TRUE(remove_spool_entry(storing[0]));
  EXPECT_TRUE(list_spool(SpoolStage::kInbox).empty());
  // An entry whose file has been removed cannot be moved; the call reports this by returning
  // nothing.
  EXPECT_FALSE(move_spool_entry(storing[0], SpoolStage::kCore, 0, false)) << "gone";
}

TEST_F(LinkReceivedSpoolFiles, LeftoversOfUnfinishedWritesGoAndEntriesStay) {
  ASSERT_TRUE(spool_received("SMSG^|^kept^|^"));
  // Puts a file under a temporary name into the spool by hand, standing for a write that was never
  // finished.
  ASSERT_TRUE(smsgw::replace_file(std::string(kReceivedSpoolDir) + "/.new-Ab12Cd", "SMSG^|^half"));
  remove_spool_leftovers();
  ASSERT_EQ(files().size(), 1u);
  // The count alone would not tell which file survived, so the remaining name must also parse as
  // an entry.
  EXPECT_TRUE(parse_spool_name(files()[0]));
}

}  // namespace
}  // namespace smsgw::link
