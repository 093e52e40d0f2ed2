// Login notices on the pipe, the id file and the entry page rewrite.
#include "web/login_notices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common-quillon/unique_fd.h"
#include "common-quillon/file_faults.h"
#include "web/tests/temp_root.h"

namespace web {
namespace {

using testing_support::TempRoot;

// Checks the login notices, the rewrite of the entry page, the id file and the pipe that carries
// the notices. The first two tests work on strings alone, while the LoginFiles tests run the file
// functions under a temporary root and reach the results through host(). A notice is checked as
// bytes and through its parse, and the last test compares what a reader takes off the pipe with
// build_fifo_notice.
TEST(FifoNotice, FixedSizeTextsAndTheirParse) {
  // Text and NUL padding add up to 128 bytes: "login 3101" is 10 characters and 118 NULs, "logout
  // 3101" is 11 and 117.
  EXPECT_EQ(build_fifo_notice(3101, kNoticeLogin), "login 3101" + std::string(118, '\0'));
  EXPECT_EQ(build_fifo_notice(3101, kNoticeLogout), "logout 3101" + std::string(117, '\0'));
  // Type 5 has no word of its own, so the id stands alone: 4 digits and 124 NULs.
  EXPECT_EQ(build_fifo_notice(3101, 5), "3101" + std::string(124, '\0'));
  for (int type : {0, 1, 2}) {
    std::optional<FifoNotice> n = parse_fifo_notice(build_fifo_notice(4242, type));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, type);
    EXPECT_EQ(n->id, 4242);
  }
  EXPECT_FALSE(parse_fifo_notice("login 3101"));  // not 128 bytes
  std::string junk = "login 31x1";
  // Brought to full size so that the refusal comes from the id "31x1" and not from the length.
  junk.resize(128, '\0');
  EXPECT_FALSE(parse_fifo_notice(junk));
}

TEST(EntryPage, LinesWithUrlAreReplaced) {
  const std::string page =
      "<html><head>\n<script>\nurl=\"login.html\"\nwindow.location = url;\n</script>\n"
      "<!-- url=old -->\n</head></html>\n";
  // The whole line goes, so the marks around "url=old" vanish with it; "window.location = url;"
  // stays because it holds no "url=".
  EXPECT_EQ(rewrite_entry_page(page, "smsSend.html?3101"),
            "<html><head>\n<script>\nurl=\"smsSend.html?3101\"\nwindow.location = url;\n</script>\n"
            "url=\"smsSend.html?3101\"\n</head></html>\n");
  // home.html replaces only the lines that name the login page.
  EXPECT_EQ(rewrite_entry_page(page, "home.html"),
            "<html><head>\n<script>\nurl=\"home.html\"\nwindow.location = url;\n</script>\n"
            "<!-- url=old -->\n</head></html>\n");
  // Without a matching line the text comes back as it was, and no newline is added at its end.
  EXPECT_EQ(rewrite_entry_page("a\nb", "x"), "a\nb");
}

class LoginFiles : public TempRoot {};

TEST_F(LoginFiles, EntryPageIsReplacedByRenameOrLeftWhole) {
  EXPECT_EQ(replace_url_in_index_html("home.html?3101"), -1);  // no page
  EXPECT_FALSE(exists(kEntryPage));
  write(kEntryPage, "url=\"login.html\"\n");
  struct stat before {};
  ASSERT_EQ(::stat(host(kEntryPage).c_str(), &before), 0);
  EXPECT_EQ(replace_url_in_index_html("home.html?3101"), 0);
  EXPECT_EQ(read(kEntryPage), "url=\"home.html?3101\"\n");
  struct stat after {};
  ASSERT_EQ(::stat(host(kEntryPage).c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file, not an edit in place
  EXPECT_EQ(files_in("/var/xscale"), std::vector<std::string>{"index.html"});
}

TEST_F(LoginFiles, FailedRewriteLeavesTheOldEntryPageWhole) {
  const std::string before = "a\nurl=\"login.html\"\nb\n";
  // Round n makes the nth step fail. Once n is past the last step no fault fires, the loop ends,
  // and that round's page is the rewritten one checked below.
  for (int n = 1;; ++n) {
    write(kEntryPage, before);
    int result;
    {
      smsgw::FaultInjectingFileSystem faults(n);
      smsgw::ScopedFileSystem use(faults);
      result = replace_url_in_index_html("home.html?1");
      if (!faults.fired()) break;
    }
    SCOPED_TRACE("failing step " + std::to_string(n));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(read(kEntryPage), before);
    EXPECT_EQ(files_in("/var/xscale"), std::vector<std::string>{"index.html"});
  }
  EXPECT_EQ(read(kEntryPage), "a\nurl=\"home.html?1\"\nb\n");
}

TEST_F(LoginFiles, UserIdFile) {
  EXPECT_EQ(read_user_id(), std::nullopt);
  ASSERT_TRUE(write_user_id(3101));
  EXPECT_EQ(read(kUserIdFile), "id=3101\n");
  EXPECT_EQ(read_user_id(), 3101);
}

TEST_F(LoginFiles, NoticeReachesAReaderAndIsLostWithoutOne) {
  EXPECT_EQ(update_fifo_file(1, kNoticeLogin), 0);  // no pipe: nothing, and no file made
  EXPECT_FALSE(exists(kLoginFifo));
  ASSERT_EQ(::mkfifo(host(kLoginFifo).c_str(), 0666), 0);
  EXPECT_EQ(update_fifo_file(2, kNoticeLogin), 0);  // no reader: lost, without blocking
  // O_NONBLOCK lets the read end open with no writer present; a plain open would wait for one.
  smsgw::UniqueFd reader(::open(host(kLoginFifo).c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader);
  EXPECT_EQ(update_fifo_file(3101, kNoticeLogin), 0);
  char buffer[512];
  // The buffer has room for several notices, so 128 also shows that notice 2, sent before there
  // was a reader, is not in the pipe.
  ASSERT_EQ(::read(reader.get(), buffer, sizeof buffer), 128);
  EXPECT_EQ(std::string(buffer, 128), build_fifo_notice(3101, kNoticeLogin));
}

}  // namespace
}  // namespace web
