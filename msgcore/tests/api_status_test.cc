/*
 * Checks how results and refusals end up in the API status records and in the counter files. The
 * fixture writes a fresh status file and zeroed counters, then feeds text through the load
 * balancer parser or the trigger processor and reads the files back. Outcomes act on the outbox
 * record parked in the shared path object, so a test that expects one to be completed or deleted
 * parks it first. Requests travel through a temporary file that the processor must consume.
 */
#include "msgcore/api_status.h"

#include <gtest/gtest.h>

#include "cm/cli_common_api.h"
#include "msgcore/load_balancer_outcomes.h"
#include "msgcore/statistics.h"
#include "msgcore/tests/trigger_fixture.h"

namespace msgcore {
namespace {

namespace link = smsgw::link;

// A status file whose records start at id 100, for ids 100..104.
class ApiRecords : public testing_support::TriggerRoot {
 protected:
  void SetUp() override {
    // The base class goes first, because the files below are written through its helpers.
    TriggerRoot::SetUp();
    // Four bytes stand before the first record; record() skips the same four.
    std::string file(4, '\0');
    for (uint32_t id = 100; id < 105; ++id) {
      link::ApiStatusRecord r;
      r.id = id;
      r.status = 3;
      file += *link::build_api_status_record(r);
    }
    write(link::kApiStatusPath, file);
    write(kSmsStatsPath, std::string(24, '\0'));
  }
  // Records are 72 bytes long, so id 102 starts at byte 4 + 2 * 72 = 148. The id must lie in 100
  // to 104, as a smaller one would wrap around in the unsigned subtraction.
  link::ApiStatusRecord record(uint32_t id) {
    std::string file = read(link::kApiStatusPath).value();
    return *link::parse_api_status_record(std::string_view(file).substr(4 + (id - 100) * 72, 72));
  }
  int32_t sms_stat(size_t offset) {
    return link::read_int<int32_t>(read(kSmsStatsPath).value(), offset);
  }
  // "LB_OK request ..." as the loop reads it.
  void outcome(const std::string& text) {
    auto message = link::parse_lb_message(text);
    // A failed ASSERT leaves only this helper, and the calling test goes on to its next line.
    ASSERT_TRUE(message) << text;
    handle_load_balancer_outcome(state, path, *message);
  }
  // Writes an outbox record for the id and parks its path, as if a load balancer's answer were
  // awaited. The returned path lets the test see whether the record was completed or deleted.
  std::string park(uint32_t api_id) {
    std::string p = "/var/tmp/parked" + std::to_string(api_id);
    write(p, encode_outbox_record({",oncall", 1, 0, api_id, "hello", "api-user"}));
    path.park_outbox(p);
    return p;
  }
  void api_request(const std::string& kind, uint32_t id, const std::string& message) {
    std::string file = "/tmp/fileAp-" + std::to_string(id) + "-0-2";
    // The length stands before the text: for "ALARM" the file reads "api-user)|(0)|(5)|(ALARM".
    write(file, "api-user)|(0)|(" + std::to_string(message.size()) + ")|(" + message);
    triggers.api_trigger_request("send-sms " + kind + " " + file);
    EXPECT_FALSE(exists(file));
  }
};

TEST_F(ApiRecords, StatusUpdatesWriteWholeRecordsOnlyWhereTheyBelong) {
  ASSERT_TRUE(update_api_status({101, 6, {}, {10, 0, 0, 9}, 2, 77, 0, 0}));
  link::ApiStatusRecord r = record(101);
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.slave_address, (link::Ipv4Bytes{10, 0, 0, 9}));
  EXPECT_GT(r.time.year, 100);  // the time of the update
  EXPECT_EQ(record(100).status, 3);
  EXPECT_FALSE(update_api_status({99, 6, {}, {}, 0, 0, 0, 0}));   // below the first id
  EXPECT_FALSE(update_api_status({105, 6, {}, {}, 0, 0, 0, 0}));  // no record yet
  // The size is still 4 + 5 * 72 = 364 bytes, so neither the accepted update nor the two refused
  // ones made the file grow.
  EXPECT_EQ(read(link::kApiStatusPath)->size(), 4u + 5 * 72);
}

TEST_F(ApiRecords, DriverResultsSetTheStatusAndLastDone) {
  // A result of -1 leaves the status at 3, whereas 1 and 0 are stored as they come.
  record_driver_result(102, -1);
  EXPECT_EQ(record(102).status, 3);
  record_driver_result(102, 1);
  EXPECT_EQ(record(102).status, 1);
  record_driver_result(103, 0);
  EXPECT_EQ(record(103).status, 0);
  std::string last;
  ASSERT_TRUE(cli_read_key_value(kApiConfPath, "last-done", last));
  EXPECT_EQ(last, "103");
  // Through the processor, as the loop hands the driver's "SMSGapi ...".
  EXPECT_EQ(triggers.getactionobject("api 104 4", 0), TriggerAction::api_result);
  EXPECT_EQ(record(104).status, 4);
  EXPECT_EQ(triggers.getactionobject("api x 4", 0), TriggerAction::nothing);
}

TEST_F(ApiRecords, OutcomeZeroCompletesTheParkedRecordWithTheSlave) {
  std::string parked = park(101);
  outcome("LB_OK request 101 0 192.168.5.7:3:4711");
  link::ApiStatusRecord r = record(101);
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.slave_address, (link::Ipv4Bytes{192, 168, 5, 7}));
  EXPECT_EQ(r.slave_number, 3);
  EXPECT_EQ(r.slave_message_id, 4711u);
  auto add = outbox_add();
  ASSERT_TRUE(add);
  // The datagram includes the closing zero byte, and the string comparison counts it.
  EXPECT_EQ(*add, "add " + parked + std::string(1, '\0'));
  EXPECT_EQ(parse_outbox_record(read(parked).value())->handoff, 3);
  // The slot is free again, so a later outcome cannot complete the same record twice.
  EXPECT_TRUE(path.parked_outbox_path().empty());
}

TEST_F(ApiRecords, FailedAndSplitOutcomes) {
  std::string parked = park(100);
  // A failed outcome deletes the parked file and announces nothing to the outbox.
  outcome("LB_OK reply 100 -1 ERROR");
  EXPECT_EQ(record(100).status, 7);
  EXPECT_FALSE(exists(parked));
  EXPECT_FALSE(outbox_add());

  // One line per slave: address, number, then its message ids. Two ids on the first line and one
  // on the second make the count of 3 expected below.
  write(link::kSlaveIdInfoPath, "10.0.0.1:0;11;12\n10.0.0.2:1;13\n");
  parked = park(102);
  outcome("LB_OK request 102 2");
  link::ApiStatusRecord r = record(102);
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(r.slave_ids_index, 0u);
  EXPECT_EQ(r.slave_ids_count, 3);
  EXPECT_EQ(parse_outbox_record(read(parked).value())->handoff, 5);
  EXPECT_TRUE(outbox_add());

  write(link::kSlaveIdInfoPath, "10.0.0.2:1;14;15\n");
  // Nothing was parked for 103, yet its status record is still updated.
  outcome("LB_OK request 103 1 2");
  r = record(103);
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.slave_number, 2);
  // New ids are appended after the three of request 102, so this request's two start at index 3.
  EXPECT_EQ(r.slave_ids_index, 3u);
  EXPECT_EQ(r.slave_ids_count, 2);
  std::string ids = read(link::kSlaveMessageIdPath).value();
  // An eight-byte header and five records of twelve bytes; the last record therefore starts at
  // byte 56.
  ASSERT_EQ(ids.size(), 8u + 5 * 12);
  EXPECT_EQ(link::parse_slave_message_id_header(ids.substr(0, 8))->appended, 5u);
  auto last = link::parse_slave_message_id_record(ids.substr(8 + 4 * 12, 12));
  EXPECT_EQ(last->api_id, 103u);
  EXPECT_EQ(last->slave_address, (link::Ipv4Bytes{10, 0, 0, 2}));
  EXPECT_EQ(last->slave_message_id, 15u);

  // An outcome that does not read keeps the record as the load balancer's.
  parked = park(104);
  outcome("LB_OK request 104 9 what");
  EXPECT_EQ(record(104).status, 3);
  EXPECT_TRUE(outbox_add());
  // The record still goes to the outbox with its handoff unchanged, so an unreadable answer does
  // not lose the message.
  EXPECT_EQ(parse_outbox_record(read(parked).value())->handoff, 1);
  parked = park(104);
  outcome("LB_OK request 1x4 0 10.0.0.1:1:5");
  EXPECT_EQ(record(104).status, 3);
  EXPECT_TRUE(outbox_add());
}

TEST_F(ApiRecords, ApiBroadcastRequestsStartBroadcastsOrFail) {
  set_broadcasts({alarm()});
  api_request("api2", 101, "ALARM");
  EXPECT_EQ(record(101).status, 2);
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  auto job = std::get<link::LdJob>(*link::parse_ld_line(got[0]));
  EXPECT_TRUE(job.api);
  // No pseudo-sender among the recipients.
  EXPECT_EQ(numbers_of(job.path), (std::vector<std::string>{"+491111", "+492222"}));
  auto outbox = added_outbox_record();
  ASSERT_TRUE(outbox);
  EXPECT_EQ(outbox->api_id, 101u);
  EXPECT_EQ(outbox->user, "api-user");

  api_request("api2", 102, "NOSUCH");
  EXPECT_EQ(record(102).status, 611);
  // The action is well formed but arrives as a broadcast request. It must be refused without being
  // carried out, which the missing book entry shows.
  api_request("api2", 103, "ADDE:x:1");  // an action is no broadcast
  EXPECT_EQ(record(103).status, 611);
  // Each of the two refusals raised the counter at offset 20, while the one at offset 16 stayed at
  // zero.
  EXPECT_EQ(sms_stat(20), 2);
  EXPECT_EQ(sms_stat(16), 0);
  EXPECT_TRUE(state.book.find("x", "1") == nullptr);

  state.handoff_flag = 1;  // deferred: under way, not failed
  api_request("api2", 104, "ALARM");
  EXPECT_EQ(record(104).status, 2);
  // The deferred broadcast waits in the queue instead of going out, and its status is 2 like that
  // of a started one.
  EXPECT_EQ(path.queue()->counters().total, 1);
}

TEST_F(ApiRecords, ApiActionRequests) {
  set_broadcasts({alarm()});
  api_request("api3", 100, "ALARM");
  api_request("api3", 101, "ALARM");
  EXPECT_EQ(record(100).status, 610);
  // A broadcast name sent as an action request raises both counters, so two requests leave 2 in
  // each.
  EXPECT_EQ(sms_stat(16), 2);
  EXPECT_EQ(sms_stat(20), 2);
  EXPECT_TRUE(lines().empty());

  // The text after ADDE is name and number. The action is carried out at once, so the status is 0
  // and the entry is in the book.
  api_request("api3", 102, "ADDE:Api:+4900");
  EXPECT_EQ(record(102).status, 0);
  EXPECT_TRUE(state.book.find("Api", "+4900"));
  api_request("api3", 103, "nothing here");
  EXPECT_EQ(record(103).status, 610);
  // Text that names no trigger also gets status 610, but leaves this counter where it was.
  EXPECT_EQ(sms_stat(20), 2);
}

TEST_F(ApiRecords, TriggerCountsSurviveInTheirFile) {
  write("/var/run/trig_stat", std::string(8, '\0'));
  ASSERT_TRUE(count_trigger(true));
  ASSERT_TRUE(count_trigger(false));
  ASSERT_TRUE(count_trigger(false));
  // Broadcasts are counted in the first four bytes and actions in the next four, so the calls
  // leave 1 and 2.
  EXPECT_EQ(trig_stat(0), 1);
  EXPECT_EQ(trig_stat(4), 2);
  EXPECT_FALSE(raise_sms_statistic(24));  // past the six integers
}

}  // namespace
}  // namespace msgcore
