// Programs started without a shell: exit statuses, arguments that stay
// arguments, programs below the root, background starts.
#include "common-quillon/process_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"
#include "common-quillon/tests/temp_root.h"

namespace {

// Runs real programs inside a temporary root that has an /sbin directory, and judges them by exit
// status and by the files they leave. Programs are given host paths built from root_, while
// file_exists takes the appliance path below that root. Each test has a fresh root, so files from
// one cannot satisfy another.
class ProcessRunner : public smsgw::testing_support::TempRoot {
 protected:
  ProcessRunner() : TempRoot({"/sbin"}) {}
};

TEST_F(ProcessRunner, AnswersTheExitStatusOrMinusOne) {
  EXPECT_EQ(smsgw::run_program({"true"}), 0);
  EXPECT_EQ(smsgw::run_program({"sh", "-c", "exit 7"}), 7);
  // $$ is the shell's own process id, so the shell kills itself and leaves no exit status.
  EXPECT_EQ(smsgw::run_program({"sh", "-c", "kill -9 $$"}), -1) << "ended by a signal";
  EXPECT_EQ(smsgw::run_program({"no-such-program-here"}), 127);
  EXPECT_EQ(smsgw::run_program({}), -1);
}

TEST_F(ProcessRunner, ArgumentsAreNeverShellSyntax) {
  // A shell would split this at the semicolon and create b; here it must stay one literal file
  // name.
  ASSERT_EQ(smsgw::run_program({"touch", root_ + "/$(touch b);c"}), 0);
  EXPECT_TRUE(smsgw::file_exists("/$(touch b);c"));
  EXPECT_FALSE(smsgw::file_exists("/b"));
  EXPECT_FALSE(smsgw::file_exists("/c"));
}

TEST_F(ProcessRunner, RunsApplianceProgramsFromBelowTheRootAndStartsInTheBackground) {
  ASSERT_TRUE(smsgw::replace_file("/sbin/mark", "#!/bin/sh\ntouch \"$1\"\n", {.mode = 0755}));
  EXPECT_EQ(smsgw::run_program({"/sbin/mark", root_ + "/ran"}), 0);
  EXPECT_TRUE(smsgw::file_exists("/ran"));

  ASSERT_TRUE(smsgw::start_program({"/sbin/mark", root_ + "/started"}));
  // The start does not wait for the script, so its file is polled for at most 500 times 10 ms,
  // about 5 s.
  for (int i = 0; i < 500 && !smsgw::file_exists("/started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(smsgw::file_exists("/started"));
}

}  // namespace
