/*
 * Checks a send request on its way from submitted text to the files it produces. The text carries
 * declared lengths, is converted to a binary form under the same path, and is then expanded
 * against the address book and groups into a sorted list of numbers. Expansion yields a new job
 * file and an outbox record, which is announced by datagram or, for a load-balancer send, left
 * unannounced. Format and recipient tests work in memory; the file tests use a temporary root and
 * must convert a file before expanding it.
 */
#include "msgcore/send_expansion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common-quillon/link/host_bytes.h"
#include "common-quillon/link/job_file.h"
#include "msgcore/balancer_job.h"
#include "msgcore/handing_record.h"
#include "msgcore/send_api_status.h"
#include "msgcore/send_files.h"
#include "msgcore/tests/send_path_fixture.h"

namespace msgcore {
namespace {

// Goes through the real builder, so the lengths in the text match the arguments and a test can
// damage a job that was valid before.
std::string submitted(const std::string& numbers, const std::string& names = "",
                      const std::string& groups = "", const std::string& message = "Hi there") {
  return build_submitted_job(SubmittedJob{"admin", 0, message, numbers, names, groups});
}

TEST(SendFormats, SubmittedJobReadsEveryField) {
  // The lengths count bytes, separators included: "a)|(b" is 5, "12^|^3" is 6 and "0^|^Ann^|^" is
  // 10. The empty group list still needs its tag and a zero length.
  std::string text = "admin)|(1)|(5)|(a)|(b)|(NUMBER:6:12^|^3)|(NAME:10:0^|^Ann^|^)|(GROUP:0:";
  auto job = parse_submitted_job(text);
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(job->user, "admin");
  EXPECT_EQ(job->encoding, 1);
  EXPECT_EQ(job->message, "a)|(b");  // the declared length keeps a separator in the text
  EXPECT_EQ(job->numbers, "12^|^3");
  EXPECT_EQ(job->names, "0^|^Ann^|^");
  EXPECT_EQ(job->groups, "");
  EXPECT_EQ(build_submitted_job(*job), text);
}

TEST(SendFormats, SubmittedJobRefusesBadFiles) {
  std::string good = submitted("1^|^");
  struct Case {
    const char* what;
    // With a declared length of 9 the message swallows "Hi)|(NUMB", so no separator follows where
    // one is due. The truncated case loses 30 bytes: the NAME and GROUP sections (21 with their
    // separators) and 9 more, which ends the text inside the NUMBER tag.
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no lists", "admin)|(0)|(2)|(Hi"},
      {"message shorter than length", "admin)|(0)|(9)|(Hi)|(NUMBER:0:)|(NAME:0:)|(GROUP:0:"},
      {"wrong tag", "admin)|(0)|(2)|(Hi)|(NUMBERS:0:)|(NAME:0:)|(GROUP:0:"},
      {"tags out of order", "admin)|(0)|(2)|(Hi)|(NAME:0:)|(NUMBER:0:)|(GROUP:0:"},
      {"bad length", "admin)|(0)|(2)|(Hi)|(NUMBER:x:)|(NAME:0:)|(GROUP:0:"},
      {"truncated list", good.substr(0, good.size() - 30)},
      {"bad encoding", "admin)|(z)|(2)|(Hi)|(NUMBER:0:)|(NAME:0:)|(GROUP:0:"},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_submitted_job(c.text)) << c.what;
}

TEST(SendFormats, ConvertedJobLayout) {
  SubmittedJob job{"bob", 2, "0041", "1^|^", "", "Team^|^"};
  std::string bytes = encode_converted_job(job);
  using smsgw::link::read_int;
  // A 50-byte user field, the encoding, the message length and the 4 message bytes come first.
  // Each list then has its tag, a 4-byte length and its bytes: 7+4+4 for NUMBER, 5+4+0 for NAME
  // and 6+4+7 for GROUP. NUMBER: therefore starts at 50+4+4+4 = 62 and its length at 69.
  ASSERT_EQ(bytes.size(), 50u + 4 + 4 + 4 + 7 + 4 + 4 + 5 + 4 + 6 + 4 + 7);
  EXPECT_EQ(bytes.substr(0, 4), std::string("bob\0", 4));
  EXPECT_EQ(read_int<int32_t>(bytes, 50), 2);
  EXPECT_EQ(read_int<int32_t>(bytes, 54), 4);
  EXPECT_EQ(bytes.substr(62, 7), "NUMBER:");
  EXPECT_EQ(read_int<int32_t>(bytes, 69), 4);
  auto back = parse_converted_job(bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->groups, "Team^|^");
  // The cuts leave nothing at all, a message length (offsets 54 to 57) without its last byte, and
  // a group list one byte short.
  for (size_t cut : {size_t(0), size_t(57), bytes.size() - 1})
    EXPECT_FALSE(parse_converted_job(bytes.substr(0, cut))) << cut;
}

TEST(SendFormats, HandingRecordRoundTripsAndRefusesWhatItIsNot) {
  // The two flags are api, written as 1 or 0, and announcing, written as a word. Six
  // newline-terminated lines make up the record.
  HandingRecord r{42, "send-sms api /tmp/smsAb3x9Z-7-0-2", true, true, "/tmp/fileAbcdef-7-0-2",
                  "/var/tmp/fileGhijkl"};
  std::string text = build_handing_record(r);
  EXPECT_EQ(text,
            "42\nsend-sms api /tmp/smsAb3x9Z-7-0-2\n1\nannouncing\n/tmp/fileAbcdef-7-0-2\n"
            "/var/tmp/fileGhijkl\n");
  auto back = parse_handing_record(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rowid, 42);
  EXPECT_TRUE(back->api);
  EXPECT_TRUE(back->announcing);
  EXPECT_EQ(back->job_path, r.job_path);
  EXPECT_EQ(back->outbox_path, r.outbox_path);
  // An empty outbox path is legal, but its line must still be there.
  auto expanding = parse_handing_record("7\nh\n0\nexpanding\n/tmp/j-0-2\n\n");
  ASSERT_TRUE(expanding);
  EXPECT_FALSE(expanding->announcing);
  // Refused in turn: a last line without its newline, a row id of zero, a negative one, an api
  // flag other than 0 or 1, an unknown stage word, an empty job path, a seventh line, and an empty
  // file.
  for (std::string bad :
       {text.substr(0, text.size() - 1), std::string("0\nh\n0\nexpanding\n/tmp/j\n\n"),
        std::string("-3\nh\n0\nexpanding\n/tmp/j\n\n"),
        std::string("7\nh\n2\nexpanding\n/tmp/j\n\n"),
        std::string("7\nh\n0\nsent\n/tmp/j\n\n"), std::string("7\nh\n0\nexpanding\n\n\n"),
        text + "x\n", std::string("")})
    EXPECT_FALSE(parse_handing_record(bad)) << bad;
}

TEST(SendFormats, BalancerJobRoundTripsAndRefusesWhatItIsNot) {
  BalancerJob job{"/tmp/fileAbcdef-7-0-2", true, "/tmp/fileGhijkl"};
  std::string text = build_balancer_job(job);
  EXPECT_EQ(text, "/tmp/fileAbcdef-7-0-2\n1\n/tmp/fileGhijkl\n");
  auto back = parse_balancer_job(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->job_path, job.job_path);
  EXPECT_TRUE(back->api);
  EXPECT_EQ(back->outbox_path, job.outbox_path);
  auto no_record = parse_balancer_job("/tmp/fileB-0-2\n0\n\n");
  ASSERT_TRUE(no_record);
  EXPECT_FALSE(no_record->api);
  EXPECT_TRUE(no_record->outbox_path.empty());
  // The same strictness with three lines: the final newline, a job path, a 0 or 1 flag and the
  // exact line count are required, while the outbox path may be empty as long as its line exists.
  for (std::string bad : {text.substr(0, text.size() - 1), std::string("\n1\n/tmp/x\n"),
                          std::string("/tmp/j\n2\n\n"), std::string("/tmp/j\n1\n"),
                          text + "x\n", std::string("")})
    EXPECT_FALSE(parse_balancer_job(bad)) << bad;
}

TEST(SendPaths, OnlyPlainTemporaryPathsAreTaken) {
  // Being in /var/run is not enough: the pending_jobs name is taken here, but the socket in the
  // same directory is refused below.
  for (const char* ok : {"/tmp/fileAb1-0-0-2", "/var/tmp/x", "/var/run/pending_jobs-0-0-2"})
    EXPECT_TRUE(acceptable_job_path(ok)) << ok;
  for (const char* bad : {"", "/etc/passwd", "/tmp/../etc/passwd", "tmp/x", "/tmp/a b", "/tmp/",
                          "/var/run/UNIXSOCKET", "/tmp/x\n"})
    EXPECT_FALSE(acceptable_job_path(bad)) << bad;
}

// Expands jobs against a book and groups held in memory, with no files or sockets involved.
class Recipients : public ::testing::Test {
 protected:
  std::vector<std::string> expand(const SubmittedJob& job, bool api = false) {
    // The whole result stays in last, so a test can look at outbox_recipients and invalid after
    // comparing the numbers. The next call overwrites it.
    last = expand_recipients(job, book, groups, api);
    return last.numbers.all();
  }
  void add(const char* name, const char* number, std::initializer_list<const char*> in = {}) {
    auto r = book.add(name, number, "");
    ASSERT_NE(r.entry, nullptr) << name;
    for (const char* g : in) {
      // A group is created the first time an entry names it, so tests need not set groups up
      // beforehand.
      if (!groups.find(g)) groups.create(g);
      groups.add_member(groups.find(g), r.entry, false);
    }
  }
  // The book must stay declared before the groups, because members are initialised in declaration
  // order and groups is constructed from it.
  AddressBook book;
  Groups groups{book};
  RecipientExpansion last;
};

TEST_F(Recipients, SortedDuplicateFreeAndListedAsGiven) {
  add("Ann", "1", {"Team"});
  add("Cid", "3", {"Team"});
  // Number 1 arrives twice, explicitly and through Ann in Team, and is kept once. The outbox text
  // keeps the order as typed, shows the group by name instead of its members, and starts with a
  // comma.
  EXPECT_EQ(expand({"u", 0, "m", "2^|^1^|^", "", "Team^|^"}),
            (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(last.outbox_recipients, ",2,1,Team");
}

TEST_F(Recipients, NamesInBothKeyModes) {
  add("Ann", "5");
  add("ann", "4");
  add("Bob", "7");
  // An explicit number is taken without looking the name up.
  EXPECT_EQ(expand({"u", 0, "m", "", "99^|^Nobody^|^0^|^ANN^|^", ""}),
            (std::vector<std::string>{"4", "5", "99"}));
  // ANN matched two entries, numbers 4 and 5, yet is listed once and in the spelling that was
  // given.
  EXPECT_EQ(last.outbox_recipients, ",Nobody,ANN");
  // A missing name adds nothing; only an API send is marked invalid by it.
  expand({"u", 0, "m", "", "0^|^Zed^|^", ""});
  EXPECT_FALSE(last.invalid);
  expand({"u", 0, "m", "", "0^|^Zed^|^", ""}, true);
  EXPECT_TRUE(last.invalid);

  AddressBook by_number(KeyMode::by_number);
  Groups none(by_number);
  by_number.add("Ann", "5", "");
  by_number.add("Other", "5", "");
  auto found = expand_recipients({"u", 0, "m", "", "0^|^ann^|^", ""}, by_number, none, false);
  EXPECT_EQ(found.numbers.all(), std::vector<std::string>{"5"});
  // In a book keyed by number, a missing name gives up the whole expansion, even though the
  // explicit number 1 was usable. The book keyed the default way just skips such a name.
  auto missing = expand_recipients({"u", 0, "m", "1^|^", "0^|^Zed^|^", ""}, by_number, none, false);
  EXPECT_TRUE(missing.abandoned);
}

TEST_F(Recipients, AllEntriesAllMembersAndMissingGroups) {
  add("Ann", "30", {"A"});
  add("Bob", "10", {"B"});
  add("Cid", "20");
  EXPECT_EQ(expand({"u", 0, "m", "__ALL__", "", ""}), (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(last.outbox_recipients, ",__ALL__");
  // Cid is in the book but in no group, so 20 appears for __ALL__ and is absent for __GALL__.
  EXPECT_EQ(expand({"u", 0, "m", "", "", "__GALL__^|^"}), (std::vector<std::string>{"10", "30"}));
  EXPECT_TRUE(expand({"u", 0, "m", "", "", "Nope^|^"}).empty());
  EXPECT_FALSE(last.invalid);
  expand({"u", 0, "m", "", "", "Nope^|^"}, true);
  EXPECT_TRUE(last.invalid);
}

TEST_F(Recipients, BookNumbersStopAtTwentyThousandExplicitOnesDoNot) {
  for (int i = 0; i < kMaxBookRecipients + 5; ++i) {
    char number[16];
    // The leading 9 makes these seven-digit numbers sort after the explicit 0000001, which the
    // last check relies on.
    std::snprintf(number, sizeof number, "9%06d", i);
    ASSERT_NE(book.add("n" + std::to_string(i), number, "", false).entry, nullptr);
  }
  auto numbers = expand({"u", 0, "m", "0000001^|^", "", "__GALL__"});
  EXPECT_EQ(numbers.size(), 1u);
  numbers = expand({"u", 0, "m", "0000001^|^", "", "__ALL__"});
  // Five entries more than the limit are in the book. The explicit number does not use up a place,
  // hence the limit plus one.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kMaxBookRecipients) + 1);
  EXPECT_EQ(numbers.front(), "0000001");
}

TEST(RecipientSetOrder, CharacterByCharacterIgnoringCase) {
  // The two 20-character numbers differ in their last character, so a comparison that looked at a
  // shorter prefix would merge or misplace them. A and a count as the same recipient, and the
  // spelling added first survives.
  RecipientSet set;
  std::string long_a(20, '1'), long_b = std::string(19, '1') + "2";
  for (std::string_view n : {"b", "A", "a", "10", "1", "+44", long_b.c_str(), long_a.c_str()})
    set.add_explicit(n);
  EXPECT_EQ(set.sorted().all(), (std::vector<std::string>{"+44", "1", "10", long_a, long_b, "A", "b"}));
  // The packed order of usual numbers is the same character order.
  RecipientSet usual;
  for (std::string_view n : {"2", "(0)1", "+1 5", "10", "-", "1", "+1", "10"}) usual.add_explicit(n);
  // This is not numeric order: 10 comes before 2, and the signs follow their character codes, (
  // before + before - before the digits.
  EXPECT_EQ(usual.sorted().all(), (std::vector<std::string>{"(0)1", "+1", "+1 5", "-", "1", "10", "2"}));
}

class SendFiles : public testing_support::TempRoot {
 protected:
  AddressBook book;
  Groups groups{book};
  SendContext context() {
    // The context borrows the sending socket; sender_ in the base fixture still owns and closes
    // it.
    return SendContext{.book = book, .groups = groups, .outbox_fd = sender_.get()};
  }
};

TEST_F(SendFiles, WebSendWritesJobFileAndOutboxRecord) {
  book.add("Ann", "555", "");
  write("/tmp/fileQ-0-2-3", submitted("2^|^1^|^", "0^|^ann^|^", "", "It's"));
  // Conversion replaces the text with the binary form under the same name, which is what
  // expand_send then reads and removes.
  ASSERT_TRUE(convert_submitted_file("/tmp/fileQ-0-2-3"));
  ExpandedSend sent = expand_send(context(), "/tmp/fileQ-0-2-3", false, false);
  ASSERT_EQ(sent.outcome, ExpandOutcome::expanded);
  EXPECT_FALSE(exists("/tmp/fileQ-0-2-3"));
  ASSERT_TRUE(sent.job_path.starts_with("/tmp/file"));
  // The source name has three dash fields, 0-2-3, and this web send keeps the last two. The API
  // send further down keeps its leading id.
  EXPECT_TRUE(sent.job_path.ends_with("-2-3")) << sent.job_path;
  EXPECT_EQ(std::count(sent.job_path.begin(), sent.job_path.end(), '-'), 2);

  auto job = smsgw::link::parse_job_file(*read(sent.job_path));
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(job->count, 3);
  EXPECT_EQ(job->text, "It's");
  EXPECT_EQ(job->numbers, (std::vector<std::string>{"1", "2", "555"}));

  auto add = outbox_add();
  ASSERT_TRUE(add);
  ASSERT_TRUE(add->starts_with("add /var/tmp/file"));
  ASSERT_EQ(add->back(), '\0');
  // The datagram is "add ", the path and a NUL, so dropping 4 bytes in front and 1 behind leaves
  // the path.
  auto record = parse_outbox_record(*read(add->substr(4, add->size() - 5)));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->recipients, ",2,1,ann");
  EXPECT_EQ(record->handoff, 0);
  EXPECT_EQ(record->api_id, 0u);
  EXPECT_EQ(record->user, "admin");
}

TEST_F(SendFiles, NumbersWithLettersAreWrittenPaddedToo) {
  // Fifty digits fill a number slot completely and leave no room for a NUL, so the reader has to
  // stop at the slot width.
  std::string long_number(50, '7');
  write("/tmp/fileL-0-0-2", submitted("b1^|^A2^|^" + long_number + "^|^"));
  ASSERT_TRUE(convert_submitted_file("/tmp/fileL-0-0-2"));
  ExpandedSend sent = expand_send(context(), "/tmp/fileL-0-0-2", false, false);
  ASSERT_EQ(sent.outcome, ExpandOutcome::expanded);
  auto bytes = *read(sent.job_path);
  // Sorted, the numbers are the sevens, A2 and b1. A2 is thus in the second slot from the end, 100
  // bytes back, and its unused 48 bytes must be zero.
  EXPECT_EQ(bytes.substr(bytes.size() - 100, 50), std::string("A2") + std::string(48, '\0'));
  EXPECT_EQ(smsgw::link::parse_job_file(bytes)->numbers,
            (std::vector<std::string>{long_number, "A2", "b1"}));
}

TEST_F(SendFiles, BadJobFilesEndTheRequestWithoutLeftovers) {
  // The truncated case below cuts 8 bytes, exactly "GROUP:0:", so the last section is gone while
  // the separator before it remains.
  std::string good = submitted("1^|^");
  struct Case {
    const char* what;
    std::optional<std::string> bytes;
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", std::string()},
      {"oversized", submitted(std::string(5200, '1') + "^|^")},
      {"truncated", good.substr(0, good.size() - 8)},
      {"wrong tags", "admin)|(0)|(2)|(Hi)|(NUMBRE:4:1^|^)|(NAME:0:)|(GROUP:0:"},
  };
  for (const auto& c : cases) {
    if (c.bytes) write("/tmp/fileB-0-0-2", *c.bytes);
    EXPECT_FALSE(convert_submitted_file("/tmp/fileB-0-0-2")) << c.what;
    // A refused file is deleted as well, which also lets the next case start from an empty
    // directory under the same name.
    EXPECT_EQ(count_files("/tmp"), 0) << c.what;
    EXPECT_EQ(count_files("/var/tmp"), 0) << c.what;
    EXPECT_FALSE(outbox_add()) << c.what;
  }
}

TEST_F(SendFiles, ApiSendNamingAMissingGroupIsDropped) {
  write("/tmp/fileC-17-0-2", submitted("1^|^", "", "Nope^|^"));
  ASSERT_TRUE(convert_submitted_file("/tmp/fileC-17-0-2"));
  // Conversion does not look names up, so the missing group shows up here. The valid number 1 does
  // not save the send, and the converted file is removed too.
  ExpandedSend sent = expand_send(context(), "/tmp/fileC-17-0-2", true, false);
  EXPECT_EQ(sent.outcome, ExpandOutcome::invalid_api);
  EXPECT_EQ(count_files("/tmp"), 0);
  EXPECT_EQ(count_files("/var/tmp"), 0);
  EXPECT_FALSE(outbox_add());
}

TEST_F(SendFiles, LoadBalancerSendParksItsOutboxRecord) {
  write("/tmp/fileD-9-0-1", submitted("7^|^"));
  ASSERT_TRUE(convert_submitted_file("/tmp/fileD-9-0-1"));
  // The last two arguments are the API flag and the load-balancer flag. With the second one set,
  // the record is written and its path returned, but no "add" goes out.
  ExpandedSend sent = expand_send(context(), "/tmp/fileD-9-0-1", true, true);
  ASSERT_EQ(sent.outcome, ExpandOutcome::expanded);
  EXPECT_TRUE(sent.job_path.ends_with("-9-0-1")) << sent.job_path;
  EXPECT_FALSE(outbox_add());
  auto record = parse_outbox_record(*read(sent.outbox_path));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->handoff, 1);
  // The id comes from the first dash field of the file name, 9 in fileD-9-0-1.
  EXPECT_EQ(record->api_id, 9u);
}

class ApiStatus : public testing_support::TempRoot {};

TEST_F(ApiStatus, UpdatesOnlyRecordsTheFileHolds) {
  EXPECT_FALSE(set_api_status(10, 2));  // no file: nothing
  // The file starts with a 4-byte header, then fixed-size records with consecutive ids, each
  // beginning with its id.
  std::string file(4, '\0');
  for (uint32_t id = 10; id < 13; ++id) {
    // The filler is non-zero so that bytes the update clears can be told from bytes it leaves
    // alone.
    std::string record(kApiStatusRecordSize, '\x55');
    std::memcpy(record.data(), &id, 4);
    file += record;
  }
  write("/var/config/api_stat.st", file);
  EXPECT_TRUE(set_api_status(11, 606));
  EXPECT_FALSE(set_api_status(9, 2));   // below the first record
  EXPECT_FALSE(set_api_status(13, 2));  // not created yet
  std::string after = *read("/var/config/api_stat.st");
  ASSERT_EQ(after.size(), file.size());
  // Id 11 is one past the first id, 10, so its record starts one record size after the header.
  std::string_view record = std::string_view(after).substr(4 + kApiStatusRecordSize, kApiStatusRecordSize);
  using smsgw::link::read_int;
  EXPECT_EQ(read_int<uint32_t>(record, 0), 11u);
  // The status sits above six low bits: 606 * 64 = 38784, which still fits the unsigned 16-bit
  // field.
  EXPECT_EQ(read_int<uint16_t>(record, 4), 606 * 64);
  EXPECT_EQ(read_int<uint16_t>(record, 6), 0);
  EXPECT_EQ(record.substr(48), std::string(24, '\0'));
  // The header and the neighbouring records, 10 and 12, must come through byte for byte.
  EXPECT_EQ(after.substr(0, 4 + kApiStatusRecordSize), file.substr(0, 4 + kApiStatusRecordSize));
  EXPECT_EQ(after.substr(4 + 2 * kApiStatusRecordSize), file.substr(4 + 2 * kApiStatusRecordSize));
}

}  // namespace
}  // namespace msgcore
