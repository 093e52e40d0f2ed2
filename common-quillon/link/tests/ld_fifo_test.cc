/*
 * Checks the line protocol of the dispatcher's FIFO at three levels. The builders and
 * parse_ld_line work on single lines without a newline; LdLineReader cuts a byte stream into such
 * lines; and the senders add the newline and write to a real FIFO. The FIFO tests run under a
 * temporary root, with both ends held by the same process, so what was written can be read back at
 * once.
 */
#include "common-quillon/link/ld_fifo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common-quillon/root_path.h"

namespace smsgw::link {
namespace {

TEST(LinkLdFifo, BuildsEveryLine) {
  EXPECT_EQ(build_ld_free(3), "free:3");
  EXPECT_EQ(build_ld_busy(0), "busy:0");
  EXPECT_EQ(build_ld_job_done(2, 1, 17), "Msg_Modem:2:1:17");
  // The pause mark is the largest 32-bit unsigned value and travels in the job id field, so that
  // field must be parsed as unsigned.
  EXPECT_EQ(build_ld_job_done(0, 1, kPauseToggleJobId), "Msg_Modem:0:1:4294967295");
  EXPECT_EQ(build_ld_job(false, "/tmp/a-0-2"), "/tmp/a-0-2");
  EXPECT_EQ(build_ld_job(true, "/tmp/a-1-0-2"), "api /tmp/a-1-0-2");
  EXPECT_EQ(build_ld_broadcast_job(4, "/tmp/b-0-4-2"), "ISABROADCASTTRIGGER 4 /tmp/b-0-4-2");
}

TEST(LinkLdFifo, ParsesWhatItBuilds) {
  auto done = parse_ld_line("Msg_Modem:2:-1:4294967295");
  ASSERT_TRUE(done) << done.error();
  auto d = std::get<LdJobDone>(*done);
  EXPECT_EQ(d.modem, 2);
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(d.job_id, kPauseToggleJobId);

  EXPECT_EQ(std::get<LdFree>(*parse_ld_line("free:7")).modem, 7);
  EXPECT_EQ(std::get<LdBusy>(*parse_ld_line("busy:1")).modem, 1);
  EXPECT_TRUE(std::holds_alternative<LdNoJobs>(*parse_ld_line("NOJOBS 0")));
  auto api = std::get<LdJob>(*parse_ld_line("api /tmp/x-1-0-2"));
  EXPECT_TRUE(api.api);
  EXPECT_EQ(api.path, "/tmp/x-1-0-2");
  EXPECT_FALSE(std::get<LdJob>(*parse_ld_line("/tmp/x-0-2")).api);
  auto b = std::get<LdBroadcastJob>(*parse_ld_line("ISABROADCASTTRIGGER 3 /tmp/y-0-3-1"));
  EXPECT_EQ(b.modem, 3);
  EXPECT_EQ(b.path, "/tmp/y-0-3-1");
}

TEST(LinkLdFifo, RefusesMalformedLines) {
  // The result of a finished job may be negative, but its job id may not. A job line needs an
  // absolute path, which is why "hello" and "api relative" both fail.
  for (const char* bad : {"", "free:", "free:x", "busy:1x", "Msg_Modem:1:1", "Msg_Modem:1:1:-3",
                          "ISABROADCASTTRIGGER x /p", "ISABROADCASTTRIGGER 1 ", "NOJOBS",
                          "hello", "api relative"})
    EXPECT_FALSE(parse_ld_line(bad)) << bad;
}

TEST(LinkLdFifo, LineReaderJoinsSplitReads) {
  LdLineReader reader;
  // "bu" has no newline yet, so it stays in the reader until the next feed completes it as
  // "busy:1".
  reader.feed("free:0\nbu");
  EXPECT_EQ(reader.take_lines(), std::vector<std::string>{"free:0"});
  reader.feed("sy:1\n\nNOJOBS 0\n");
  // An empty line is handed out as an empty string, not skipped; parse_ld_line is what refuses it.
  EXPECT_EQ(reader.take_lines(), (std::vector<std::string>{"busy:1", "", "NOJOBS 0"}));
  EXPECT_TRUE(reader.take_lines().empty());
}

// A line that never ends, or ends too late, is dropped whole and the
// reader keeps no more than one line's worth of it.
TEST(LinkLdFifo, LineReaderDropsLinesTooLongForTheLink) {
  LdLineReader reader;
  for (int i = 0; i < 1000; ++i) reader.feed(std::string(4096, 'L'));
  // "LLL" is the tail of the four million bytes before it. The reader must remember that it is
  // dropping, or this tail would come out as a line of its own.
  reader.feed("LLL\nfree:0\n" + std::string(kMaxLdLineLength + 1, 'M') + "\nbusy:1\n");
  EXPECT_EQ(reader.take_lines(), (std::vector<std::string>{"free:0", "busy:1"}));
  reader.feed(std::string(kMaxLdLineLength, 'N'));
  reader.feed("\n");
  // A line of exactly the limit passes. The newline does not count towards it, even when it
  // arrives in a later feed.
  EXPECT_EQ(reader.take_lines(), std::vector<std::string>{std::string(kMaxLdLineLength, 'N')});
}

// Points the root at a directory named after the process id, so that parallel test processes do
// not share a FIFO. The root is reloaded after each change of the environment variable, and the
// directory is deleted last.
class LinkLdFifoIo : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("ld_fifo_test." + std::to_string(getpid()));
    std::filesystem::create_directories(root_ / "var/run");
    setenv("SMSGW_ROOT", root_.c_str(), 1);
    reload_root_for_tests();
  }
  void TearDown() override {
    unsetenv("SMSGW_ROOT");
    reload_root_for_tests();
    std::filesystem::remove_all(root_);
  }
  // Does a single read, so a test sees the bytes waiting in the FIFO at that moment. An error or
  // end of file gives an empty string.
  std::string read_all(int fd) {
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, n) : std::string();
  }
  std::filesystem::path root_;
};

TEST_F(LinkLdFifoIo, WritersReachTheDispatcherOneLineAWrite) {
  // The reading end must exist first: opening a FIFO for writing without a reader blocks, or fails
  // with ENXIO in non-blocking mode.
  UniqueFd reader = create_and_open_ld_fifo();
  ASSERT_TRUE(reader);
  UniqueFd writer = initialize_ld_fifo("test");
  ASSERT_TRUE(writer);
  // The senders return 1 for success and 0 for refusal, not a byte count.
  EXPECT_EQ(send_to_ld(writer.get(), "NOJOBS 0"), 1);
  EXPECT_EQ(read_all(reader.get()), "NOJOBS 0\n");
  EXPECT_EQ(send_to_ld_fifo(writer.get(), "Msg_Modem:2:1:17"), 1);
  EXPECT_EQ(read_all(reader.get()), "Msg_Modem:2:1:17\n");
}

TEST_F(LinkLdFifoIo, RefusedTextsWriteNothing) {
  UniqueFd reader = create_and_open_ld_fifo();
  UniqueFd writer = initialize_ld_fifo("test");
  EXPECT_EQ(send_to_ld(writer.get(), ""), 0);
  EXPECT_EQ(send_to_ld(writer.get(), std::string(100, 'a')), 0);
  EXPECT_EQ(send_to_ld(-1, "NOJOBS 0"), 0);
  EXPECT_EQ(send_to_ld_fifo(writer.get(), ""), 0);
  EXPECT_EQ(send_to_ld_fifo(-1, "free:0"), 0);
  // 99 characters is the longest text send_to_ld takes, which makes 100 bytes with the newline.
  // The read that follows finds this line alone, so the refused calls before it wrote nothing.
  EXPECT_EQ(send_to_ld(writer.get(), std::string(99, 'a')), 1);
  EXPECT_EQ(read_all(reader.get()), std::string(99, 'a') + "\n");
}

}  // namespace
}  // namespace smsgw::link
