/*
 * Sends the text requests that add, edit and delete trigger records, and checks both the reply and
 * the list left behind. Fields end in "^|^"; a list of groups or contacts closes with "]|[" and
 * reads "[null]" when empty. Positions count from 1 and shift after a deletion, so the requests
 * within a test build on each other and cannot be reordered. The reply to an edit is its result
 * with "ERROR: " in front, hence "ERROR: SUCCESS" for one that worked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "msgcore/tests/trigger_fixture.h"

namespace msgcore {
namespace {

namespace link = smsgw::link;

class TriggerRequests : public testing_support::TriggerRoot {
 protected:
  std::string ask(const std::string& request) { return triggers.trigger_request(request); }
  // Makes the seven fields of a broadcast record: encoding, priority 3, keyword, message, the
  // group oncall, a NO flag and an empty contact list.
  std::string broadcast_fields(const std::string& keyword, const std::string& enc = "enc=0",
                               const std::string& message = "Fire") {
    return enc + "^|^3^|^" + keyword + "^|^" + message + "^|^oncall]|[^|^NO^|^[null]]|[^|^";
  }
};

TEST_F(TriggerRequests, BroadcastTriggersAreAddedEditedAndDeleted) {
  EXPECT_EQ(ask("add-sms trigger sms " + broadcast_fields("ALARM")), "SUCCESS");
  // Keywords are compared without regard to case, so alarm collides with ALARM.
  EXPECT_EQ(ask("add-sms trigger sms " + broadcast_fields("alarm")),
            "ERROR:Broadcast Trigger Already Exists.");
  EXPECT_EQ(ask("add-sms trigger sms " + broadcast_fields("FLOOD")), "SUCCESS");
  // With enc=2 the fields are hex groups, stored with four digits each: 41;42 becomes 00410042.
  // The "Fire" of the next request is refused because i and r are not hex digits.
  EXPECT_EQ(ask("add-sms trigger sms " + broadcast_fields("41;42", "enc=2", "46;69")), "SUCCESS");
  EXPECT_EQ(ask("add-sms trigger sms " + broadcast_fields("43", "enc=2", "Fire")), "ERROR");
  ASSERT_EQ(broadcasts().size(), 3u);
  EXPECT_EQ(broadcasts()[2].keyword, "00410042");
  EXPECT_EQ(broadcasts()[2].message, "00460069");
  EXPECT_EQ(broadcasts()[0].priority, 3);

  EXPECT_EQ(ask("edit-sms trigger sms 2^|^" + broadcast_fields("WATER")), "ERROR: SUCCESS");
  EXPECT_EQ(broadcasts()[1].keyword, "WATER");
  // Record 2 may not take the keyword of record 1, but it may keep its own, as the next request
  // shows.
  EXPECT_EQ(ask("edit-sms trigger sms 2^|^" + broadcast_fields("ALARM")),
            "ERROR: ERROR:Broadcast Trigger Already Exists.");
  EXPECT_EQ(ask("edit-sms trigger sms 2^|^" + broadcast_fields("WATER")), "ERROR: SUCCESS");
  EXPECT_EQ(ask("edit-sms trigger sms 9^|^" + broadcast_fields("X")), "ERROR: ERROR");

  EXPECT_EQ(ask("del-sms trigger sms 1^|^"), "SUCCESS");
  // Two records are left once the first is gone, so position 3 no longer exists.
  EXPECT_EQ(ask("del-sms trigger sms 3^|^"), "ERROR");
  EXPECT_EQ(ask("del-sms trigger sms x^|^"), "ERROR");
  ASSERT_EQ(broadcasts().size(), 2u);
  EXPECT_EQ(broadcasts()[0].keyword, "WATER");
}

TEST_F(TriggerRequests, BadFieldsChangeNothing) {
  // The raw file is kept for comparison, so a refused request may not even rewrite the list in
  // another form.
  std::string before = read(link::kBroadcastTriggersWorkingPath).value();
  for (const std::string& bad : {
           std::string("enc=0^|^3^|^ALARM^|^Fire^|^oncall]|[^|^NO^|^"),  // six fields
           broadcast_fields("", "enc=0"),                               // no keyword
           broadcast_fields("A", "enc=x"),
           broadcast_fields("zz", "enc=2"),                             // hex that is not hex
           std::string("enc=0^|^3^|^A^|^x)|(y^|^g]|[^|^NO^|^[null]]|[^|^"),  // job separator
           std::string("enc=0^|^3^|^A^|^M^|^g]|[^|^YES^|^Anna]|[^|^"),     // unpaired contact
       })
    EXPECT_EQ(ask("add-sms trigger sms " + bad), "ERROR") << bad;
  EXPECT_EQ(read(link::kBroadcastTriggersWorkingPath), before);
  EXPECT_EQ(ask("add-sms trigger ctrl_data enc=0^|^ADDENTRY^|^X^|^NO^|^"), "ERROR");
}

TEST_F(TriggerRequests, FullListsStayAsTheyAreAndSaySuccess) {
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) {
    auto t = alarm();
    t.keyword = "K" + std::to_string(i);
    texts.push_back(link::build_broadcast_trigger(t));
  }
  write(link::kBroadcastTriggersWorkingPath, link::build_trigger_file(texts));
  // At 100 records an addition is dropped while the reply stays SUCCESS, so only the count shows
  // it. Once the file is removed, the same request gets ERROR.
  EXPECT_EQ(ask("add-sms trigger sms " + broadcast_fields("NEW")), "SUCCESS");
  EXPECT_EQ(broadcasts().size(), 100u);
  std::filesystem::remove(host(link::kBroadcastTriggersWorkingPath));
  EXPECT_EQ(ask("add-sms trigger sms " + broadcast_fields("NEW")), "ERROR");
}

TEST_F(TriggerRequests, PreconfiguredMessages) {
  EXPECT_EQ(ask("add-sms trigger preconf_sms enc=0^|^Back at 9^|^oncall]|[^|^"), "SUCCESS");
  // The message alone decides what is a duplicate: the groups differ here.
  EXPECT_EQ(ask("add-sms trigger preconf_sms enc=0^|^Back at 9^|^[null]]|[^|^"),
            "ERROR:Pre Configured message already exists.");
  EXPECT_EQ(ask("add-sms trigger preconf_sms enc=3^|^72;105^|^[null]^|^"), "SUCCESS");
  EXPECT_EQ(ask("edit-sms trigger preconf_sms 2^|^enc=0^|^Back at 9^|^[null]]|[^|^"),
            "ERROR: ERROR:Pre Configured message already exists.");
  EXPECT_EQ(ask("edit-sms trigger preconf_sms 2^|^enc=0^|^Late^|^[null]]|[^|^"), "ERROR: SUCCESS");
  EXPECT_EQ(read(link::kPreconfiguredMessagesWorkingPath),
            link::build_trigger_file({"^|^enc=0^|^Back at 9^|^oncall]|[^|^",
                                      "^|^enc=0^|^Late^|^[null]]|[^|^"}));
  EXPECT_EQ(ask("del-sms trigger preconf_sms 1^|^"), "SUCCESS");
  EXPECT_EQ(ask("del-sms trigger preconf_sms 2^|^"), "ERROR");
}

TEST_F(TriggerRequests, AuthenticatedSendersStayOrderedUniqueAndAtMostTwenty) {
  // ANNA +9 repeats Anna +9 and is dropped without an error, while anna +1 has another number and
  // stays. The order is by name regardless of case, then by number.
  EXPECT_EQ(ask("add-sms trigger auth-list bob^|^+2^|^Anna^|^+9^|^anna^|^+1^|^ANNA^|^+9^|^"),
            "SUCCESS");
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& r : triggers.files().senders.current().records)
      out.push_back(r->name + " " + r->number);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"anna +1", "Anna +9", "bob +2"}));
  EXPECT_EQ(triggers.add_sender({"Anna", "+9"}), "Authenticate user already exists.");
  // The three records above and these 17 reach the limit of 20.
  for (int i = 0; i < 17; ++i) EXPECT_EQ(triggers.add_sender({"U" + std::to_string(i), "5"}), "SUCCESS");
  EXPECT_EQ(triggers.add_sender({"Last", "5"}), "ERROR:Authenticate users exceeded max limit 20.");

  set_broadcasts({alarm(true)});  // its contact is Cleo +493333
  // The full list keeps Cleo out. The deletion below therefore removes bob, answers ERROR for the
  // unlisted Cleo, and still takes that contact out of the broadcast.
  ASSERT_EQ(triggers.add_sender({"Cleo", "+493333"}), "ERROR:Authenticate users exceeded max limit 20.");
  EXPECT_EQ(ask("del-sms trigger auth-list bob^|^+2^|^Cleo^|^+493333^|^"), "ERROR");
  EXPECT_EQ(names().size(), 19u);
  EXPECT_TRUE(broadcasts()[0].contacts.empty());  // left the broadcast too
  EXPECT_EQ(ask("del-sms trigger auth-list anna^|^+1^|^"), "SUCCESS");
}

TEST_F(TriggerRequests, ActionKeywordsAreEditedOnlyToFreeOnes) {
  // Actions are addressed by their name, not by a position. DELENTRY is the fourth record of the
  // fixture's list.
  EXPECT_EQ(ask("edit-sms trigger ctrl_data enc=0^|^DELENTRY^|^REMOVE^|^YES^|^"), "ERROR: SUCCESS");
  auto actions = triggers.files().actions.current();
  EXPECT_EQ(actions.records[3]->keyword, "REMOVE");
  EXPECT_TRUE(actions.records[3]->authenticated_only);
  EXPECT_EQ(ask("edit-sms trigger ctrl_data enc=0^|^DELGROUP^|^remove^|^NO^|^"),
            "ERROR: ERROR:Action Trigger already exists.");
  EXPECT_EQ(ask("edit-sms trigger ctrl_data enc=0^|^NOSUCH^|^X^|^NO^|^"), "ERROR: ERROR");
}

}  // namespace
}  // namespace msgcore
