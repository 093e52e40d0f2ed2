/*
 * Follows a received SMS from its raw record to its effect: the record is parsed, its sender and
 * text are normalised, the keyword is looked up, and the trigger found is run. The first tests
 * call the conversion functions alone; the later ones feed messages through receive() and look at
 * the announced lines, the queue, the outbox, the phone book, the groups and the trigger list
 * files. A broadcast is announced at once while handoff_flag is 0 and otherwise queued until
 * p_jb() takes it. In the statistics, slot 0 counts broadcasts and slot 4 action triggers.
 */
#include "msgcore/triggers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "msgcore/tests/trigger_fixture.h"
#include "msgcore/trigger_text.h"

namespace msgcore {
namespace {

namespace link = smsgw::link;

using testing_support::TriggerRoot;

TEST(TriggerInput, RecordsAndSendersAreReadAsTheLoopBuildsThem) {
  // The header is 52 bytes: the modem as a number, the encoding as a digit character, then the
  // sender padded with zero bytes. The text starts at byte 52, so a record of 51 bytes is refused.
  std::string record(52, '\0');
  record[0] = 3;
  record[1] = '2';
  record.replace(2, 7, "+491234");
  auto in = parse_trigger_record(record + "0041");
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(in->modem, 3);
  EXPECT_EQ(in->encoding, 2);
  EXPECT_EQ(in->sender, "+491234");
  EXPECT_EQ(in->text, "0041");
  EXPECT_FALSE(parse_trigger_record(record.substr(0, 51)));
  record[1] = 'x';
  EXPECT_FALSE(parse_trigger_record(record));

  // A sender without a usable number becomes "0". That covers names, the empty string and the
  // small values 2, 3 and -7, while 4 is kept. Kept senders are not reformatted: their spaces
  // stay.
  struct Case {
    const char* sender;
    const char* checked;
  } cases[] = {{"3", "0"},         {"2", "0"},   {"-7", "0"},     {"", "0"},
               {"Vodafone", "0"}, {"4", "4"},   {"+4917", "+4917"}, {" 12", " 12"},
               {"0049 170", "0049 170"}};
  for (const Case& c : cases) EXPECT_EQ(checked_sender(c.sender), c.checked) << c.sender;

  // Both sides are compared without their spaces, brackets, hyphens and letters, so each reads
  // +491701234 here. A leading plus does count, and "0" matches nothing, not even itself, so
  // senders without a number never pass as the same one.
  EXPECT_TRUE(sender_matches("+49 (170) 12-34", "+4917012x34"));
  EXPECT_FALSE(sender_matches("0", "0"));
  EXPECT_FALSE(sender_matches("", ""));
  EXPECT_FALSE(sender_matches("+4917", "4917"));
}

TEST(TriggerText, SubmittedFormsBecomeHexAndBack) {
  struct Case {
    int encoding;
    const char* submitted;
    const char* stored;
  } cases[] = {
      {0, "Alarm:x", "Alarm:x"},
      {2, "41;4c;3a", "0041004c003a"},
      {2, "41;;20ac;", "004120ac"},
      {3, "65;76", "0041004c"},
      {4, "A&#8364;;", "004120ac003b"},
      {5, "&#x41;", "00260023007800340031003b"},  // not a decimal reference: as text
      {6, "&#65", "0026002300360035"},
  };
  // Encoding 0 keeps the text; the others store four hex digits per character. Encoding 2 reads
  // hex groups and skips empty ones, 3 reads decimal codes (65;76 gives 0041004c), and 4 to 6 read
  // text in which &#8364; stands for 20ac. A reference that lacks its semicolon is stored
  // character by character.
  for (const Case& c : cases) {
    auto got = stored_form(c.encoding, c.submitted);
    ASSERT_TRUE(got) << c.submitted << ": " << got.error();
    EXPECT_EQ(*got, c.stored) << c.submitted;
  }
  // A code has to fit four hex digits: 10000 in hex and 65536 in decimal are the same value, one
  // too large.
  for (auto [enc, bad] : std::vector<std::pair<int, const char*>>{
           {2, "zz"}, {2, "10000"}, {3, "65536"}, {3, "6x"}})
    EXPECT_FALSE(stored_form(enc, bad)) << bad;

  EXPECT_EQ(separators_from_hex("0041003A0042003b0043"), "0041:0042;0043");
  EXPECT_EQ(separators_from_hex("003a0"), ":0");  // a cut group stays as it is
  // Only the low byte of each group survives, so 20ac turns into the byte ac.
  EXPECT_EQ(*text_from_hex("0041004220ac"), std::string("AB\xac"));
  for (const char* bad : {"004", "00g1", "0041 "}) EXPECT_FALSE(text_from_hex(bad)) << bad;
}

TEST(TriggerText, ClockArgumentNeedsSixTwoDigitFields) {
  // The date is read as year/month/day and rearranged to month, day, hour, minute, year and
  // seconds: 07/10/25 14:30:12 gives 10 25 14 30 2007 .12. The zone after the seconds is left out.
  EXPECT_EQ(*clock_setting_argument("07/10/25", "14:30:12+04"), "102514302007.12");
  EXPECT_EQ(*clock_setting_argument("26/01/02", "00:00:09"), "010200002026.09");
  for (auto [date, time] : std::vector<std::pair<const char*, const char*>>{
           {"7/10/25", "14:30:12"}, {"07/10/25", "14:30"}, {"07-10-25", "14:30:12"},
           {"07/1a/25", "14:30:12"}, {"07/10/25", "14:30:12x04"}, {"", ""}})
    EXPECT_FALSE(clock_setting_argument(date, time)) << date << " " << time;
}

class Triggers_ : public TriggerRoot {};

TEST_F(Triggers_, LookupTakesActionsFirstThenBroadcastsByPrefixAndEncoding) {
  auto other = alarm();
  other.keyword = "ADDENTRY";  // a broadcast named like an action's keyword
  auto unicode = alarm();
  unicode.encoding = 2;
  unicode.keyword = "0048004900";  // "HI" and a cut group
  set_broadcasts({alarm(), other, unicode});
  struct Case {
    const char* text;
    int encoding;
    bool broadcast;
    const char* action;
  } cases[] = {
      {"alarm:fire", 0, true, nullptr},
      {"ALA", 0, true, nullptr},
      {"ALARMS", 0, false, nullptr},       // longer than the keyword
      {"alarm", 1, false, nullptr},        // plain texts match their own encoding only
      {"ADDE:x", 0, false, "ADDENTRY"},
      {"ADDENTRY", 0, true, nullptr},      // no action keyword begins with it
      {"add", 0, false, "ADDENTRY"},       // actions first
      {"00480049", 2, true, nullptr},
      {"00480049", 3, true, nullptr},      // API encodings match every record
      {":x", 0, false, nullptr},           // an empty keyword matches nothing
      {"", 0, false, nullptr},
  };
  // The text before the separator has to be a beginning of the stored keyword: ALA finds ALARM,
  // ALARMS does not. ADDE is a beginning of both an action keyword and the broadcast ADDENTRY, and
  // the action wins.
  for (const Case& c : cases) {
    auto split = split_keyword(c.text);
    TriggerEntry e = get_trigger_entry_from_file(triggers.files(), split.keyword, c.encoding, c.text);
    EXPECT_EQ(e.broadcast.has_value(), c.broadcast) << c.text;
    EXPECT_EQ(e.action ? e.action->action : "", c.action ? c.action : "") << c.text;
  }
}

TEST_F(Triggers_, OpenBroadcastGoesToItsGroupsAndTheSender) {
  set_broadcasts({alarm()});
  EXPECT_EQ(receive("+499999", "alarm:fire", 2), TriggerAction::broadcast);
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  auto announced = link::parse_ld_line(got[0]);
  ASSERT_TRUE(announced) << got[0];
  auto job = std::get<link::LdBroadcastJob>(*announced);
  EXPECT_EQ(job.modem, 3);  // received on modem index 2
  // The sender gets the broadcast as well as the members of the group.
  EXPECT_EQ(numbers_of(job.path), (std::vector<std::string>{"+491111", "+492222", "+499999"}));
  auto file = link::parse_job_file(*read(job.path));
  // The message comes from the trigger record; the "fire" after the keyword is not used.
  EXPECT_EQ(file->text, "Fire in hall 2");
  auto record = added_outbox_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->recipients, ",+499999,oncall");
  EXPECT_EQ(record->user, "admin");
  EXPECT_EQ(record->handoff, 0);
  // The flag now marks a job as outstanding, which makes a further broadcast wait in the queue.
  EXPECT_EQ(state.handoff_flag, 1);
  EXPECT_EQ(trig_stat(0), 1);
  EXPECT_EQ(trig_stat(4), 0);
}

TEST_F(Triggers_, ClosedBroadcastAnswersOnlyItsContacts) {
  set_broadcasts({alarm(true)});
  for (const char* stranger : {"+499999", "Vodafone", ""}) {
    EXPECT_EQ(receive(stranger, "ALARM"), TriggerAction::nothing) << stranger;
    EXPECT_TRUE(lines().empty());
  }
  // Refused attempts are not counted either.
  EXPECT_EQ(trig_stat(0), 0);
  EXPECT_EQ(receive("0049 3333", "alarm"), TriggerAction::nothing);  // not the same number
  EXPECT_EQ(receive("+49 3333", "alarm"), TriggerAction::broadcast);  // normalised, it is
  EXPECT_EQ(lines().size(), 1u);
}

TEST_F(Triggers_, BroadcastWhileAJobIsOutstandingWaitsInTheQueue) {
  set_broadcasts({alarm()});
  // Set by hand to look as if an earlier job had not finished yet.
  state.handoff_flag = 1;
  EXPECT_EQ(receive("+499999", "ALARM:it's hot"), TriggerAction::broadcast);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(path.queue()->counters().total, 1);
  // An announcement that fails leaves neither the job nor an outbox row.
  smsgw::UniqueFd writer = std::move(state.ld_fifo);
  p_jb();
  EXPECT_FALSE(outbox_add());
  EXPECT_EQ(count_files("/var/tmp"), 0);
  EXPECT_EQ(count_files("/tmp"), 0);
  // The row outlives the failed attempt, so the next p_jb() can send it once the descriptor is
  // back.
  EXPECT_EQ(path.queue()->counters().total, 1);
  state.ld_fifo = std::move(writer);
  p_jb();
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  auto job = std::get<link::LdBroadcastJob>(*link::parse_ld_line(got[0]));
  // A queued broadcast is announced with modem 0, whereas an immediate one carries the receiving
  // modem's index plus one.
  EXPECT_EQ(job.modem, 0);
  EXPECT_EQ(numbers_of(job.path), (std::vector<std::string>{"+491111", "+492222", "+499999"}));
  EXPECT_TRUE(added_outbox_record());
  EXPECT_EQ(path.queue()->counters().total, 0);
}

TEST_F(Triggers_, BroadcastWhoseJobFileCannotBeWrittenIsNotLost) {
  set_broadcasts({alarm()});
  // A plain file in place of the directory makes creating a job file fail even for root, whom
  // permission bits would not stop.
  std::filesystem::rename(host("/tmp"), host("/tmp.away"));
  write("/tmp", "");
  EXPECT_EQ(receive("+499999", "ALARM"), TriggerAction::broadcast);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(path.queue()->counters().total, 1);
  p_jb();  // still cannot be written: the row stays
  // With no row it can hand over, p_jb() announces NOJOBS instead of a job.
  EXPECT_EQ(lines(), std::vector<std::string>{"NOJOBS 0"});
  EXPECT_EQ(path.queue()->counters().total, 1);
  // The plain file has to go first, as a directory cannot be renamed onto it.
  std::filesystem::remove(host("/tmp"));
  std::filesystem::rename(host("/tmp.away"), host("/tmp"));
  p_jb();
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(numbers_of(std::get<link::LdBroadcastJob>(*link::parse_ld_line(got[0])).path).size(),
            3u);
}

TEST_F(Triggers_, BroadcastWithoutRecipientsLeavesNoFiles) {
  auto lonely = alarm();
  // The group does not exist and the sender Vodafone has no number, so the recipient list ends up
  // empty. The trigger still counts as a broadcast, but handoff_flag stays 0 so that later jobs
  // are not held up by one that never went out.
  lonely.groups = {"nobody"};
  set_broadcasts({lonely});
  EXPECT_EQ(receive("Vodafone", "ALARM"), TriggerAction::broadcast);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(count_files("/tmp"), 0);
  EXPECT_EQ(count_files("/var/tmp"), 0);
  EXPECT_FALSE(outbox_add());
  EXPECT_EQ(state.handoff_flag, 0);
}

TEST_F(Triggers_, ActionTriggersChangeTheBookAndGroups) {
  // The three ADDE messages give name and number, a name for the sender's number, and nothing, in
  // which case the number also serves as the name.
  EXPECT_EQ(receive("+495555", "ADDE:Dora:+494444"), TriggerAction::add_entry);
  EXPECT_TRUE(state.book.find("Dora", "+494444"));
  EXPECT_EQ(receive("+495555", "ADDE;Emil"), TriggerAction::add_entry);
  EXPECT_TRUE(state.book.find("Emil", "+495555"));
  EXPECT_EQ(receive("+496666", "ADDE"), TriggerAction::add_entry);
  EXPECT_TRUE(state.book.find("+496666", "+496666"));

  EXPECT_EQ(receive("+495555", "ADDG:nightshiftXYZ:Fritz:+497777"), TriggerAction::add_group);
  Group* night = state.groups.find("nightshift");  // cut to ten characters
  ASSERT_TRUE(night);
  ASSERT_EQ(night->members.size(), 1u);
  EXPECT_EQ(night->members[0]->number, "+497777");
  // Without a number the member is looked up by name regardless of case, so this needs the Dora
  // added above.
  EXPECT_EQ(receive("+495555", "ADDG:nightshift:dora"), TriggerAction::add_group);
  EXPECT_EQ(night->members.size(), 2u);

  EXPECT_EQ(receive("+495555", "PRE:Back at 9"), TriggerAction::add_preconfigured);
  auto pre = triggers.files().preconfigured.current();
  ASSERT_EQ(pre.size(), 1u);
  EXPECT_EQ(pre.records[0]->message, "Back at 9");
  EXPECT_TRUE(pre.records[0]->groups.empty());

  EXPECT_EQ(receive("+495555", "DELG:nightshift"), TriggerAction::delete_group);
  EXPECT_FALSE(state.groups.find("nightshift"));
  // Three ADDE, two ADDG, one PRE and one DELG make seven.
  EXPECT_EQ(trig_stat(4), 7);
}

TEST_F(Triggers_, DeleteEntryInItsFourForms) {
  // A second Anna, so that deletion by name has two entries to remove.
  ASSERT_TRUE(state.book.add("Anna", "+490000", "").entry);
  struct Case {
    const char* sender;
    const char* text;
    TriggerAction action;
    std::vector<std::pair<const char*, const char*>> gone;
  } cases[] = {
      {"+499999", "DEL:Bob:+492222", TriggerAction::delete_entry, {{"Bob", "+492222"}}},
      {"+499999", "DEL;:+493333", TriggerAction::delete_entry_by_number, {{"Cleo", "+493333"}}},
      {"+499999", "DEL:anna", TriggerAction::delete_entry_by_name,
       {{"Anna", "+491111"}, {"Anna", "+490000"}}},
      {"+498888", "DEL", TriggerAction::delete_entry_by_number, {{"Own", "+498888"}}},
  };
  ASSERT_TRUE(state.book.add("Own", "+498888", "").entry);
  for (const Case& c : cases) {
    EXPECT_EQ(receive(c.sender, c.text), c.action) << c.text;
    for (auto [name, number] : c.gone) EXPECT_FALSE(state.book.find(name, number)) << c.text;
  }
  // The cases together remove the fixture's contacts and both added ones, and the group loses its
  // members along with them.
  EXPECT_EQ(state.book.size(), 0);
  EXPECT_TRUE(state.groups.find("oncall")->members.empty());
}

TEST_F(Triggers_, AuthenticatedActionsNeedAListedSender) {
  write(link::kActionTriggersWorkingPath,
        link::build_trigger_file({action("DEL", "DELENTRY", true)}));
  // The listed number has a space in it, yet the sender +491000 passes, because numbers are
  // normalised before they are compared.
  write(link::kAuthenticatedSendersWorkingPath,
        link::build_trigger_file({link::build_authenticated_sender({"Boss", "+49 1000"})}));
  ASSERT_TRUE(state.book.add("Boss", "+491000", "").entry);
  EXPECT_EQ(receive("+499999", "DEL:Anna:+491111"), TriggerAction::nothing);
  EXPECT_EQ(receive("Vodafone", "DEL:Anna:+491111"), TriggerAction::nothing);
  EXPECT_TRUE(state.book.find("Anna", "+491111"));
  EXPECT_EQ(receive("+491000", "DEL:Anna:+491111"), TriggerAction::delete_entry);
  EXPECT_FALSE(state.book.find("Anna", "+491111"));
  // The sender's own entry, with no parameters.
  EXPECT_EQ(receive("+491000", "DEL"), TriggerAction::delete_entry_by_number);
  EXPECT_FALSE(state.book.find("Boss", "+491000"));
  // ...and it is no authenticated sender any more: its deletion left the list.
  EXPECT_EQ(triggers.files().senders.current().size(), 1u);  // "+49 1000" is another spelling
}

TEST_F(Triggers_, TextsThatMatchNothingChangeNothing) {
  write(link::kActionTriggersWorkingPath, link::build_trigger_file({action("XADD", "ADDENTRY")}));
  // ADDENTRY is the name of the action here, while its keyword is XADD. Only the keyword is
  // matched.
  EXPECT_EQ(receive("+499999", "ADDENTRY:Zed:+491"), TriggerAction::nothing);
  EXPECT_FALSE(state.book.find("Zed", "+491"));
  EXPECT_EQ(trig_stat(4), 0);
}

TEST_F(Triggers_, UnicodeParametersAreHexGroups) {
  write(link::kActionTriggersWorkingPath,
        link::build_trigger_file({action("00410044", "ADDENTRY", false, 2),
                                  action("00500052", "ADDPRECONFSMS", false, 2)}));
  // "AD:Zoe:+4912" in UCS-2 hex, separators as groups.
  EXPECT_EQ(receive("+499999", "00410044003a005a006f0065003A002b0034003900310032", 0, '2'),
            TriggerAction::add_entry);
  EXPECT_TRUE(state.book.find("Zoe", "+4912"));
  // Hex that is not hex does nothing.
  EXPECT_EQ(receive("+499999", "00410044003a00zz", 0, '2'), TriggerAction::nothing);
  // A preconfigured message keeps its hex form, separators included.
  EXPECT_EQ(receive("+499999", "00500052003a00480049003a0021", 0, '2'),
            TriggerAction::add_preconfigured);
  // The keyword 00500052 and the separator after it are cut off. The 003a inside the message is
  // kept as a hex group and not treated as the end of the text.
  EXPECT_EQ(triggers.files().preconfigured.current().records[0]->message, "00480049003a0021");
}

TEST_F(Triggers_, ClockIsSetOncePerRunWithoutAShell) {
  std::filesystem::create_directories(host("/bin"));
  write("/bin/date", "#!/bin/sh\necho \"$#:$1\" >> \"$SMSGW_ROOT/var/run/date-calls\"\n");
  std::filesystem::permissions(host("/bin/date"), std::filesystem::perms::owner_all);
  state.sms_date = "26/12/21";
  state.sms_time = "04:05:06+04";
  EXPECT_EQ(receive("+499999", "TIMESETTINGS_LOOP_BACK_MSG"), TriggerAction::set_clock);
  EXPECT_EQ(read("/var/run/date-calls"), "1:122104052026.06\n");
  EXPECT_TRUE(state.clock_set_from_sms);
  // Another date, so that a repeated call could not go unnoticed. The message is still reported as
  // set_clock, but clock_set_from_sms keeps date from being run again.
  state.sms_date = "27/01/01";
  EXPECT_EQ(receive("+499999", "TIMESETTINGS_LOOP_BACK_MSG again"), TriggerAction::set_clock);
  EXPECT_EQ(read("/var/run/date-calls"), "1:122104052026.06\n");
  EXPECT_EQ(trig_stat(4), 0);  // not counted as a trigger
}

TEST_F(Triggers_, TruncatedAndBrokenListsKeepWhatReads) {
  std::string good = link::build_broadcast_trigger(alarm());
  std::string broken = "^|^enc=0^|^2^|^BROKEN^|^";
  // An unreadable record, a good one and a cut-off tail: reading must pass over the first and
  // still reach the second.
  write(link::kBroadcastTriggersWorkingPath,
        link::frame_trigger_record(broken) + link::frame_trigger_record(good) + "999^|^cut");
  EXPECT_EQ(receive("+499999", "BROKEN"), TriggerAction::nothing);
  EXPECT_EQ(receive("+499999", "ALARM"), TriggerAction::broadcast);
  // A change keeps the broken record as it was.
  triggers.contact_changed(Entry{"Nobody", "1", "", nullptr}, nullptr);
  // The good record is number 2 because the unreadable one before it still counts. Writing the
  // list back keeps that record's bytes and drops the cut-off tail.
  ASSERT_EQ(triggers.trigger_request("del-sms trigger sms 2^|^"), "SUCCESS");
  EXPECT_EQ(read(link::kBroadcastTriggersWorkingPath), link::frame_trigger_record(broken));
}

TEST_F(Triggers_, ListsFollowEditedAndDeletedContactsAndGroups) {
  auto both = alarm(true);
  both.contacts.push_back({"Bob", "+492222"});
  both.groups = {"oncall", "chiefs"};
  set_broadcasts({both});
  write(link::kPreconfiguredMessagesWorkingPath,
        link::build_trigger_file({link::build_preconfigured_message({0, "Hi", {"chiefs"}})}));
  write(link::kAuthenticatedSendersWorkingPath,
        link::build_trigger_file({link::build_authenticated_sender({"Bob", "+492222"})}));

  Entry bob{"Bob", "+492222", "", nullptr}, robert{"Robert", "+492223", "", nullptr};
  // With a second entry the contact is replaced, with nullptr it is removed, and each list naming
  // it follows. Bob is at index 1 because Cleo was there first.
  triggers.contact_changed(bob, &robert);
  EXPECT_EQ(broadcasts()[0].contacts[1], (link::ContactRef{"Robert", "+492223"}));
  EXPECT_EQ(triggers.files().senders.current().records[0]->name, "Robert");

  triggers.contact_changed(Entry{"Cleo", "+493333", "", nullptr}, nullptr);
  EXPECT_TRUE(broadcasts()[0].contacts_only);
  triggers.contact_changed(robert, nullptr);
  EXPECT_FALSE(broadcasts()[0].contacts_only);  // the last contact went: open to all
  EXPECT_TRUE(broadcasts()[0].contacts.empty());
  EXPECT_EQ(triggers.files().senders.current().size(), 0u);

  // Group names are matched regardless of case, and an empty new name means that the group was
  // deleted.
  triggers.group_changed("CHIEFS", "bosses");
  EXPECT_EQ(broadcasts()[0].groups, (std::vector<std::string>{"oncall", "bosses"}));
  triggers.group_changed("bosses", "");
  EXPECT_EQ(broadcasts()[0].groups, std::vector<std::string>{"oncall"});
  EXPECT_EQ(read(link::kPreconfiguredMessagesWorkingPath),
            link::build_trigger_file({"^|^enc=0^|^Hi^|^[null]]|[^|^"}));
}

}  // namespace
}  // namespace msgcore
