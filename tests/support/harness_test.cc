// The harness itself: what every scenario relies on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "common-quillon/root_path.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Scenario;

TEST(HarnessScenario, RootEnvironmentAndProgramsOfTheRoot) {
  // Declared outside the block so that the path is still at hand once the destructor has run; the
  // last two checks look at what it restored and removed.
  std::string root;
  {
    Scenario s;
    root = s.root();
    for (const char* dir : {"/bin", "/sbin", "/dev", "/etc", "/tmp", "/var/run", "/var/config",
                            "/var/AddressBook", "/var/Jobs", "/var/Inbox", "/var/Outbox",
                            "/var/tmp", "/var/log", "/var/xscale"})
      EXPECT_TRUE(s.exists(dir)) << dir;
    EXPECT_EQ(smsgw::root_path("/var/run/x"), root + "/var/run/x");

    // A program of the root's /bin is found first on PATH and sees the
    // scenario's environment.
    ASSERT_TRUE(s.write_file("/bin/probe", "#!/bin/sh\necho \"$SMSGW_ROOT $SMSGW_TIME_SCALE $(pwd) $1\"\n"
                                           "echo oops >&2\nexit 3\n",
                             0755));
    // Set by run(). The Scenario owns the Process, so p stays usable after the program has ended,
    // until the block closes.
    smsgw::test::Process* p = nullptr;
    EXPECT_EQ(s.run("probe", {"arg"}, &p), 3);
    EXPECT_EQ(p->stdout_text(), root + " 0.01 " + root + " arg\n");
    EXPECT_EQ(p->stderr_text(), "oops\n");
  }
  // getenv() gives null when the variable was not set before the scenario, and a std::string must
  // not be built from null, hence the empty fallback.
  EXPECT_NE(std::getenv("SMSGW_ROOT") ? std::string(std::getenv("SMSGW_ROOT")) : "", root);
  EXPECT_FALSE(std::filesystem::exists(root)) << "root left behind";
}

TEST(HarnessScenario, StopEscalatesAndNothingOutlivesTheScenario) {
  pid_t grandchild = 0;
  {
    Scenario s;
    // Ignores SIGTERM and leaves a child of its own behind.
    auto& stubborn = s.start("sh", {"-c", "trap '' TERM; sleep 1000 & echo $! > var/run/child; wait"});
    // Waits for the newline and not just for the file: the shell creates the file before echo
    // writes to it, and std::stoi throws on empty text.
    ASSERT_TRUE(s.wait_for_text_in_file("/var/run/child", "\n"));
    grandchild = std::stoi(s.read_file("/var/run/child").value());
    // The shell ignores SIGTERM, so stop() has to use up its 200 ms and go on to SIGKILL. The
    // sleep inherits the ignored signal, so ending it takes SIGKILL as well.
    int status = stubborn.stop(Millis(200));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_FALSE(stubborn.is_running());
    EXPECT_EQ(::kill(grandchild, 0), 0) << "the child should still run until the scenario ends";
    EXPECT_EQ(s.pids_of("sleep"), std::vector<pid_t>{grandchild});

    auto& quick = s.start("sh", {"-c", "exit 7"});
    ASSERT_TRUE(quick.wait_exit());
    EXPECT_EQ(quick.exit_code(), 7);
    EXPECT_FALSE(quick.signal(SIGTERM));
  }
  // Signal 0 also succeeds on a zombie, so this holds only once the orphaned sleep has been reaped
  // as well as killed.
  EXPECT_NE(::kill(grandchild, 0), 0) << "process " << grandchild << " outlived its scenario";
}

TEST(HarnessScenario, DatagramsBothWays) {
  Scenario s;
  // UDP: request from a fresh socket, answer back to it.
  EXPECT_FALSE(s.wait_for_udp_port(40403, Millis(10)));
  smsgw::UniqueFd server = s.udp_listen(40403);
  ASSERT_TRUE(server);
  EXPECT_TRUE(s.wait_for_udp_port(40403));
  EXPECT_FALSE(s.wait_for_udp_port(40404, Millis(10)));
  smsgw::UniqueFd client = smsgw::udp_socket();
  // One thread is enough here: the datagram waits in the queue of the bound server socket until
  // receive() reads it.
  ASSERT_TRUE(smsgw::udp_send_to(client.get(), 40403, "ping"));
  auto request = Scenario::receive(server.get());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->bytes, "ping");
  ASSERT_TRUE(smsgw::reply_to(server.get(), *request, "pong"));
  EXPECT_EQ(Scenario::receive_text(client.get()), "pong");
  EXPECT_FALSE(Scenario::receive_text(server.get(), Millis(10)));

  // Unix datagrams at appliance paths, below the root.
  EXPECT_FALSE(s.wait_for_unix_socket("/var/run/UNIXSOCKET", Millis(10)));
  smsgw::UniqueFd listener = s.unix_listen("/var/run/UNIXSOCKET");
  ASSERT_TRUE(listener);
  EXPECT_TRUE(s.wait_for_unix_socket("/var/run/UNIXSOCKET"));
  // The explicit length of 6 keeps the NUL and the x after it; built from the literal alone, the
  // string would end after the 4 bytes of P_JB.
  ASSERT_TRUE(s.unix_send("/var/run/UNIXSOCKET", std::string("P_JB\0x", 6)));
  EXPECT_EQ(Scenario::receive_text(listener.get()), std::string("P_JB\0x", 6));
  EXPECT_FALSE(s.unix_send("/var/run/NOBODY", "x"));
}

TEST(HarnessScenario, FifoLinesAcrossWritersAndPartialWrites) {
  Scenario s;
  ASSERT_TRUE(s.make_fifo("/var/run/LD_FIFO"));
  // Opened before the writer starts, because a shell redirection into a FIFO blocks until a reader
  // has it open.
  smsgw::UniqueFd reader = s.open_fifo_reader("/var/run/LD_FIFO");
  ASSERT_TRUE(reader);
  EXPECT_FALSE(s.read_line(reader.get(), Millis(10)));
  // Two writers one after the other, the second finishing the first's line:
  // the reader sees end-of-file in between and must keep waiting.
  auto& writer = s.start("sh", {"-c", "printf 'one\\ntw' > var/run/LD_FIFO; printf 'o\\nthree\\n' > var/run/LD_FIFO"});
  // The first printf delivers "one", a newline and "tw", so this call returns one and tw stays
  // buffered; the second printf's "o" completes it to two.
  EXPECT_EQ(s.read_line(reader.get()), "one");
  EXPECT_EQ(s.read_line(reader.get()), "two");
  EXPECT_EQ(s.read_line(reader.get()), "three");
  ASSERT_TRUE(writer.wait_exit());
  EXPECT_EQ(writer.exit_code(), 0);
}

}  // namespace
