// Reading the modem's answers.
#include <gtest/gtest.h>

#include "modemd/responses.h"

namespace modemd {
namespace {

// These tests feed the parsers with modem output as it arrives from the port: whole, run together
// or cut off. Send results, SIM indications and signal values are picked out of a chunk directly.
// Incoming messages take two steps, first splitting a chunk into entries and then parsing each
// entry into a verdict and its fields. Incomplete input must come back as "nothing found", not as
// a made-up value.
TEST(ModemdResponses, SendResultClasses) {
  // 1 means accepted, 2 refused and 0 no verdict yet. "+CMGS:" counts as accepted without the
  // closing OK, and a sign of success wins over an ERROR in the same answer.
  struct Case {
    const char* answer;
    int result;
  } cases[] = {
      {"\r\n+CMGS: 12\r\n\r\nOK\r\n", 1}, {"\r\n+CMGS: 12\r\n", 1},
      {"\r\n+CMS ERROR: 500\r\n", 2},      {"\r\nERROR\r\n", 2},
      {"OK and ERROR", 1},                {"garbage", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_send_result(c.answer), c.result) << c.answer;
}

TEST(ModemdResponses, SimIndications) {
  // One chunk can hold several indications, and each sets its own flag without clearing the
  // others. Here 1 stands for inactive and 4 for ready; 0 means no SIM, and 7 sets none of the
  // flags.
  SimIndications both = sim_indications("\r\n+WIND: 1\r\n\r\n+WIND: 4\r\n");
  EXPECT_TRUE(both.inactive);
  EXPECT_TRUE(both.ready);
  EXPECT_FALSE(both.no_sim);
  EXPECT_TRUE(sim_indications("+WIND: 0").no_sim);
  EXPECT_FALSE(sim_indications("+WIND: 7").ready);
}

TEST(ModemdResponses, SignalValues) {
  EXPECT_EQ(signal_from_answer("\r\n+CSQ: 20,0\r\n\r\nOK\r\n", "AT+CSQ"), 20);
  EXPECT_EQ(signal_from_answer("+CSQ:4,0\r\nOK", "AT+CSQ"), 4);
  // The prefix to look for comes from the command, starting at its "+". Without one there is
  // nothing to search for, even though the answer holds a value.
  EXPECT_EQ(signal_from_answer("+CSQ: 20,0", "ATCSQ"), std::nullopt) << "no + in the command";
  EXPECT_EQ(signal_from_answer("\r\nOK\r\n", "AT+CSQ"), std::nullopt);
  // This variant needs no command and takes the first value; the 99 after the comma is not the
  // signal.
  EXPECT_EQ(signal_from_csq_chunk("\r\n+CSQ: 17,99\r\n"), 17);
}

TEST(ModemdResponses, EntriesAndIndexes) {
  std::string chunk = "+CMT: \"1\",,\"a\"\r\nA\r\n+CMT: \"2\",,\"b\"\r\nB\r\n";
  // An entry runs from one "+CMT:" to just before the next, its text line included. The entries
  // are views that own no characters, so the chunk has to outlive them.
  std::vector<std::string_view> entries = cmt_entries(chunk);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "+CMT: \"1\",,\"a\"\r\nA\r\n");
  EXPECT_EQ(entries[1].substr(0, 10), "+CMT: \"2\",");

  std::string listing =
      "\r\n+CMGL: 1,\"REC UNREAD\",\"+49\",,\"x\"\r\nA\r\n"
      "+CMGL: 4,\"REC UNREAD\",\"+49\",,\"x\"\r\nB\r\n"
      "+CMGL: 7,\"REC UNREAD\",\"+49\",,\"x\"\r\nC\r\n\r\nOK\r\n+CMGL: 9";
  EXPECT_EQ(cmgl_indexes(listing), (std::vector<int>{1, 4, 7})) << "a cut last line is skipped";
  EXPECT_EQ(cmti_index("+CMTI: \"SM\",3\r\n"), 3);
  // -1 marks a missing index, since 0 could be taken for a real one.
  EXPECT_EQ(cmti_index("+CMTI: \"SM\""), -1);
}

// One row of the table below. from_cmgr tells the parser that a status such as "REC UNREAD" stands
// before the sender, and the fields after the verdict matter only for kMessage.
struct EntryCase {
  const char* name;
  const char* entry;
  bool from_cmgr;
  EntryVerdict verdict;
  const char* sender;
  const char* date;
  const char* time;
  int encoding;
  const char* text;
};

TEST(ModemdResponses, MessageEntries) {
  // The name field may be empty, quoted, filled or absent, so the time stamp cannot be found by
  // counting commas. The fourth value after it gives the encoding: 0, 4 and 8 become 0, 1 and 2.
  // The time zone is dropped, and the text ends at its first line end, which keeps the OK of a
  // read-back out of it.
  const EntryCase cases[] = {
      {"empty name field, zone +",
       "+CMT: \"+4917012345\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+491710760000\",145,2\r\nHi\r\n",
       false, EntryVerdict::kMessage, "+4917012345", "07/10/25", "14:30:12", 0, "Hi"},
      {"quoted empty name, zone -",
       "+CMT: \"+4917012345\",\"\",\"26/08/25,09:05:00-16\",145,4,0,4,\"+4917\",145,3\r\nabc\r\n",
       false, EntryVerdict::kMessage, "+4917012345", "26/08/25", "09:05:00", 1, "abc"},
      {"no name field at all, ucs-2",
       "+CMT: \"123456\",\"98/10/01,12:30:00+00\",129,4,0,8,\"15379\",129,4\r\n00480069\r\n", false,
       EntryVerdict::kMessage, "123456", "98/10/01", "12:30:00", 2, "00480069"},
      {"name given", "+CMT: \"+79\",\"1\",\"15/09/23,01:34:03+24\",145,4,0,0,\"+7\",145,2\r\nok\r\n",
       false, EntryVerdict::kMessage, "+79", "15/09/23", "01:34:03", 0, "ok"},
      {"text without a line end runs to the end",
       "+CMT: \"+1\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+1\",145,5\r\nhello", false,
       EntryVerdict::kMessage, "+1", "07/10/25", "14:30:12", 0, "hello"},
      {"read back: sender after the status",
       "+CMGR: \"REC UNREAD\",\"+31614240689\",,\"18/09/28,16:34:55+08\",145,4,0,0,\"+3164\",145,3"
       "\r\nabc\r\n\r\nOK\r\n",
       true, EntryVerdict::kMessage, "+31614240689", "18/09/28", "16:34:55", 0, "abc"},
      {"no service centre", "+CMT: \"+1\",,\"07/10/25,14:30:12+08\",145,4,0,0\r\nx\r\n", false,
       EntryVerdict::kNoCentre, "", "", "", 0, ""},
      {"cut after the time stamp", "+CMT: \"+1\",,\"07/10/25,14:30:12+08\"", false,
       EntryVerdict::kDrop, "", "", "", 0, ""},
      {"cut inside the header", "+CMT: \"+1\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+1\",145",
       false, EntryVerdict::kDrop, "", "", "", 0, ""},
      {"no sender", "+CMT: ,,\"07/10/25,14:30:12+08\",145,4,0,0,\"+1\",145,1\r\nx\r\n", false,
       EntryVerdict::kDrop, "", "", "", 0, ""},
      {"garbage", "+CMT: \xFF\xFE", false, EntryVerdict::kDrop, "", "", "", 0, ""},
  };
  for (const EntryCase& c : cases) {
    ParsedEntry p = parse_message_entry(c.entry, c.from_cmgr);
    EXPECT_EQ(p.verdict, c.verdict) << c.name;
    // With the other verdicts there is no message to compare.
    if (c.verdict != EntryVerdict::kMessage) continue;
    EXPECT_EQ(p.fields.sender, c.sender) << c.name;
    EXPECT_EQ(p.fields.date, c.date) << c.name;
    EXPECT_EQ(p.fields.time, c.time) << c.name;
    EXPECT_EQ(p.fields.encoding, c.encoding) << c.name;
    EXPECT_EQ(p.fields.text, c.text) << c.name;
  }
}

TEST(ModemdResponses, OversizedEntryIsParsedAsFarAsItFits) {
  // The header announces 160 characters but 900 follow, so the announced length cannot be relied
  // on to bound the text.
  std::string entry = "+CMT: \"+1\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+1\",145,160\r\n" +
                      std::string(900, 'q') + "\r\n";
  ParsedEntry p = parse_message_entry(entry, false);
  ASSERT_EQ(p.verdict, EntryVerdict::kMessage);
  EXPECT_LT(p.fields.text.size(), kEntryArea);
  // The exact cut is left open. What was kept must be text only, with nothing of the header in it.
  EXPECT_EQ(p.fields.text, std::string(p.fields.text.size(), 'q'));
}

}  // namespace
}  // namespace modemd
