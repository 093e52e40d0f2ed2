/*
 * Checks the file of driver process ids, in which each slot has a 20-byte record: 16 bytes of
 * device name, with the process id and dial-out mark in the last four. Records are first encoded
 * and searched in memory, then written to a real file under a temporary root. The file has to be
 * created before a driver can write its slot.
 */
#include "common-quillon/link/pid_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common-quillon/root_path.h"

namespace smsgw::link {
namespace {

TEST(LinkPidRecord, LayoutAndLimits) {
  auto r = encode_pid_record("/dev/ttyMU1c", 4321, 1);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 20u);
  EXPECT_EQ(r->substr(0, 16), std::string("/dev/ttyMU1c\0\0\0\0", 16));
  auto back = parse_pid_record(*r);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device, "/dev/ttyMU1c");
  EXPECT_EQ(back->pid, 4321);
  EXPECT_EQ(back->dial_out, 1);
  // A name may fill its 16 bytes but not exceed them, and a process id of 70000 is too large for
  // the record.
  EXPECT_FALSE(encode_pid_record(std::string(17, 'd'), 1));
  EXPECT_FALSE(encode_pid_record("/dev/ttyS0", 70000));
  EXPECT_FALSE(parse_pid_record(r->substr(0, 19)));
}

TEST(LinkPidFile, RecordsLieAtTwentyTimesTheSlot) {
  EXPECT_EQ(pid_record_offset(2), 40);
  // 152 bytes hold seven whole records, 7 * 20 = 140, and 12 bytes of an eighth, which the parser
  // leaves out.
  std::string file(152, '\0');
  file.replace(40, 20, *encode_pid_record("/dev/ttyMU1c", 77));
  auto records = parse_pid_file(file);
  EXPECT_EQ(records.size(), 7u);  // the eighth record is not yet whole
  auto found = find_pid_record(file, "/dev/ttyMU1c");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->slot, 2);
  EXPECT_EQ(found->record.pid, 77);
  EXPECT_FALSE(find_pid_record(file, "/dev/ttyMU1d"));
}

TEST(LinkPidFile, DriverWritesIntoTheFileMsgcoreCreated) {
  auto root = std::filesystem::temp_directory_path() / ("pid_file_test." + std::to_string(getpid()));
  std::filesystem::create_directories(root / "var/run");
  setenv("SMSGW_ROOT", root.c_str(), 1);
  reload_root_for_tests();

  EXPECT_FALSE(write_pid_record(0, "/dev/ttyMU1a", 5));  // never creates the file
  ASSERT_TRUE(create_pid_file());
  EXPECT_EQ(read_pid_file()->size(), 152u);
  // Slot 7 begins at 140, so writing it extends the file from 152 to 160 bytes.
  ASSERT_TRUE(write_pid_record(7, "/dev/ttyMU1h", 99));
  // The mark is written separately, after the record, and must leave the device and process id as
  // they are.
  ASSERT_TRUE(write_dial_out_mark(7, 1));
  auto file = *read_pid_file();
  EXPECT_EQ(file.size(), 160u);
  auto found = find_pid_record(file, "/dev/ttyMU1h");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->slot, 7);
  EXPECT_EQ(found->record.pid, 99);
  EXPECT_EQ(found->record.dial_out, 1);

  unsetenv("SMSGW_ROOT");
  reload_root_for_tests();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace smsgw::link
