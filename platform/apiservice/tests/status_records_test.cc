/*
 * Runs the record functions on a real file in a temporary root, made afresh for each test, so ids
 * start from a known state and the unit's own file is untouched. Expected ids follow from the
 * first record's id and the file size.
 */
#include "platform/apiservice/status_records.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common-quillon/link/host_bytes.h"
#include "common-quillon/root_path.h"

namespace apiservice {
namespace {

namespace link = smsgw::link;

// A root of its own with /var/config, for the record file.
class StatusRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/apiservice-test-XXXXXX";
    root_ = ::mkdtemp(dir);
    std::filesystem::create_directories(root_ + "/var/config");
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    // Must follow the setenv, so that paths resolve under the new directory from here on.
    smsgw::reload_root_for_tests();
  }
  void TearDown() override {
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
    std::filesystem::remove_all(root_);
  }
  std::string root_;
};

TEST_F(StatusRecords, IdsAreConsecutiveFromTheFirstRecord) {
  EXPECT_EQ(next_id_for(0, std::nullopt), 1u);
  EXPECT_EQ(next_id_for(4 + 72 * 3, 40), 43u);
  EXPECT_EQ(next_id_for(4 + 72 * 3 + 10, 40), 43u);  // a cut record is written over
  // The argument is the priority, not the id: the first message gets id 1 whatever its priority.
  ASSERT_EQ(create_status_record(3), 1u);
  ASSERT_EQ(create_status_record(1), 2u);
  auto second = read_status(2);
  ASSERT_TRUE(second);
  // Refused until it is about to be handed to msgcore.
  EXPECT_EQ(second->status, kStatusNotHanded);
  EXPECT_FALSE(read_status(3));
  EXPECT_TRUE(mark_received(2, 1));
  EXPECT_EQ(read_status(2)->status, kStatusReceived);
  EXPECT_TRUE(set_status(2, 608));
  EXPECT_EQ(read_status(2)->status, 608);
  EXPECT_EQ(read_status(1)->status, kStatusNotHanded);
  // Id 3 is the next one but has no record yet, so marking it must fail rather than add one.
  EXPECT_FALSE(mark_received(3, 1));
}

TEST_F(StatusRecords, NewRecordsFollowAFileThatStartsAtAHigherId) {
  std::string file;
  // The header is 0 on purpose: 501 can only come from the first record's id, 500, plus one
  // record.
  link::append_int<uint32_t>(file, 0);
  file += build_received_record(500, 2, 0);
  std::ofstream(root_ + "/var/config/api_stat.st", std::ios::binary) << file;
  EXPECT_EQ(create_status_record(2), 501u);
  EXPECT_FALSE(read_status(499));
  EXPECT_TRUE(read_status(501));
}

TEST_F(StatusRecords, AReceivedRecordKeepsItsPriorityInTheReservedWord) {
  std::string r = build_received_record(7, 3, 0);
  ASSERT_EQ(r.size(), link::kApiStatusRecordSize);
  EXPECT_EQ(link::read_int<int32_t>(r, kPriorityOffset), 3);
  EXPECT_EQ(link::parse_api_status_record(r)->status, kStatusReceived);
}

}  // namespace
}  // namespace apiservice
