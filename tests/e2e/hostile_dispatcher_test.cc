// Hostile lines on the LD FIFO, which the job dispatcher reads, and hostile
// "P_JB" job requests on msgcore's socket, which the dispatcher sends: lines
// without end, NUL bytes, numbers out of range, job names that name files
// that are no jobs, metacharacters. Over the whole send road (msgcore, the
// dispatcher, a real driver on the simulated modem): after each table a
// web-style send still reaches the network, nothing ran and no file outside
// the programs' own changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "msgcore/send_formats.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"

namespace {

using namespace std::string_literals;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using namespace smsgw::test::hostile;

// Runs the simulated modem, the dispatcher and msgcore together, then feeds hostile bytes to the
// dispatcher's FIFO in one test and to msgcore's socket in the other. SetUp brings the programs up
// in order and opens the FIFO for writing only once the trace shows free:0. Both tests share one
// probe, sends(), which submits a job of its own and looks for its number at the simulator.
class HostileDispatcher : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{0.1, false}};
  smsgw::modemsim::Client sim;
  smsgw::UniqueFd ld;
  int serial = 0;
  HostileRun run{s, {"/var/run/", "/var/Jobs/", "/var/config/sms_stats_file", "/var/tmp/",
                     "/tmp/file"}};

  void SetUp() override {
    ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
    // Only modem 0 is enabled, the one whose sent messages the probe reads.
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                               i == 0 ? "status=enable\n" : "status=disable\n"));
    s.start_syslog();
    s.start("modemsim", {"/dev/ttyMU1a"});
    ASSERT_TRUE(sim.wait_ready());
    run.watch(s.start("jobdispatcher", {"--trace", "/var/run/dispatch.trace"}));
    ASSERT_TRUE(s.wait_for_file("/var/run/LD_FIFO"));
    run.watch(s.start("msgcore"));
    ASSERT_TRUE(s.wait_for_text_in_file("/var/run/dispatch.trace", "< free:0"));
    ld = s.open_fifo_writer("/var/run/LD_FIFO");
    ASSERT_TRUE(ld);
    run.probe("a web-style send reaches the network", [&] { return sends(); });
  }

  bool sends() {
    // A fresh number for each call keeps messages of earlier probes from counting: the first call
    // uses 8001 and /tmp/fileR1-0-0-2.
    std::string number = "800" + std::to_string(++serial);
    std::string path = "/tmp/fileR" + std::to_string(serial) + "-0-0-2";
    std::string job = msgcore::build_submitted_job({"admin", 0, "real", number + "^|^", "", ""});
    if (!s.write_file(path, job)) return false;
    std::string request = "send-sms " + path;
    // The header carries the length of the request that follows it, 26 for "send-sms
    // /tmp/fileR1-0-0-2". The job file is already written by then, so the path names a complete
    // job.
    std::vector<std::string> framed = {smsgw::link::build_length_header(request.size()), request};
    if (!s.udp_request(smsgw::link::kFrontendPort, framed))
      return false;
    // A reply to the request alone is not enough; the probe passes only when the simulator lists a
    // message to this exact number.
    return s.wait_until([&] {
      auto sent = sim.sent(0);
      return std::any_of(sent.begin(), sent.end(), [&](const auto& m) { return m.to == number; });
    });
  }

  void write_ld(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(ld.get(), bytes.data(), bytes.size());
      // EAGAIN means the FIFO is full for now, so the same bytes are tried again after a
      // millisecond.
      if (n < 0 && errno == EAGAIN) {
        ::usleep(1000);
        continue;
      }
      ASSERT_GT(n, 0);
      // A write may take only part of the bytes, as with the 70000-byte line, so the rest goes out
      // on the next turn.
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
};

TEST_F(HostileDispatcher, LdFifoLinesThatLieOrNameNoJob) {
  // Modem numbers just outside the configured 0 to 7 (-1 and 8) stand beside ones too large for an
  // int, such as 2147483648.
  std::vector<std::string> lines = {
      "free:-1", "free:8", "free:99999999999999999999", "busy:", "busy:x", "busy:2147483648",
      "Msg_Modem:0:1:99999999999999999999", "Msg_Modem:9:1:0", "Msg_Modem:-1:-1:-1",
      "Msg_Modem:::", "NOJOBS", "NOJOBS 99", "ISABROADCASTTRIGGER 99 /tmp/x",
      "ISABROADCASTTRIGGER -1 " + std::string(kSentinel), "api", "api ", "api /",
      std::string(kSentinel), "api " + std::string(kSentinel), "/tmp/x-99-2",
      "/tmp/x-0-99999999999",
      "free:0\0busy:0"s, "\0\0\0"s, "\r", std::string(70000, 'L'),
  };
  // Each planted path goes in twice, bare and behind "api ", to cover both forms of a job line.
  for (const auto& [kind, path] : plant_paths(s, "/tmp/", "-0-2")) {
    lines.push_back(path);
    lines.push_back("api " + path);
  }
  for (std::string& p : climbing_paths("/tmp/")) lines.push_back(p);
  for (const std::string& v : field_values()) {
    lines.push_back("/tmp/" + v + "-0-2");
    lines.push_back("free:" + v);
  }
  // The newline ends each entry, but a value holding one of its own arrives as several lines:
  // "/tmp/a\nb-0-2" is read as "/tmp/a" and "b-0-2".
  run.table("LD FIFO lines", lines, [&](const std::string& line) { write_ld(line + "\n"); });
}

TEST_F(HostileDispatcher, JobRequestsOfAnyShapeLeaveMsgcoreHandingOut) {
  // Each entry is one datagram, so "P_JBP_JBP_JB" is a single request with trailing bytes, not
  // three requests.
  std::vector<std::string> requests = {
      "P_JB", "P_J", "P_JB\x01", "P_JB\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
      "P_JB" + std::string(5000, '\0'), "P_JB" + std::string(5000, '\x01'), "P_JBP_JBP_JB",
      "\0P_JB"s, "",
  };
  for (const std::string& v : field_values()) requests.push_back("P_JB" + v);
  run.table("P_JB datagrams", requests, [&](const std::string& d) {
    ASSERT_TRUE(s.unix_send(smsgw::link::kMsgcoreSocketPath, d));
  });
}

}  // namespace
