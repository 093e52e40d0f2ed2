// Hostile datagrams on a modem driver's command port, where the dispatcher
// hands job names and direct messages and msgcore its commands: job names
// that are links, FIFOs, devices, directories, files elsewhere or climb out
// with "..", names with newlines and metacharacters, commands and texts
// that would smuggle a second AT command to the modem. After each table the
// driver still sends a real job, no file outside its own changed and
// nothing ran.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "common-quillon/link/command_port.h"
#include "common-quillon/link/job_file.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/driver_peers.h"
#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Process;
using smsgw::test::Scenario;
using namespace smsgw::test::hostile;

constexpr const char* kDevice = "/dev/ttyMU1a";

class HostileModemd : public ::testing::Test {
 protected:
  Scenario s{smsgw::test::ScenarioOptions{0.1, false}};
  smsgw::test::DriverPeers peers;
  smsgw::modemsim::Client sim;
  Process* driver = nullptr;
  int serial = 0;

  void SetUp() override {
    ASSERT_TRUE(smsgw::test::start_driver_peers(s, peers, {kDevice}, sim));
    start_driver();
  }

  void start_driver() {
    driver = &s.start("modemd", {kDevice});
    ASSERT_TRUE(wait_line("free:0")) << driver->stderr_text();
  }

  void restart_driver() {
    driver->stop();
    start_driver();
  }

  // Reads LD FIFO lines until the expected one; false when it never comes.
  bool wait_line(const std::string& expected) {
    while (auto line = s.read_line(peers.ld.get()))
      if (*line == expected) return true;
    return false;
  }

  bool command(std::string_view datagram) {
    return s.udp_send(*smsgw::link::command_port(0), datagram);
  }

  // A real job: its file is read, its number sent and the file deleted.
  bool sends_a_job() {
    std::string number = "700" + std::to_string(++serial);
    std::string path = "/tmp/real" + std::to_string(serial) + "-1-2";
    smsgw::link::JobFile job{1, 0, "real", {number}};
    if (!s.write_file(path, *smsgw::link::encode_job_file(job)) || !command(path)) return false;
    if (!wait_line("Msg_Modem:0:1:0")) return false;
    auto sent = sim.sent(0);
    return std::any_of(sent.begin(), sent.end(), [&](const auto& m) { return m.to == number; }) &&
           s.wait_for_no_file(path);
  }

  size_t signal_commands_sent() {
    std::string log = s.read_file("/var/log/modem0_live.log").value_or("");
    size_t n = 0;
    for (size_t at = log.find("[SEND] : AT+CSQ"); at != std::string::npos;
         at = log.find("[SEND] : AT+CSQ", at + 1))
      ++n;
    return n;
  }

  // Allowed: the driver's own files in /var/run.
  HostileRun run{s, {"/var/run/"}};
};

TEST_F(HostileModemd, JobNamesThatNameNoJobFileOfItsOwnAreNeitherReadNorDeleted) {
  run.probe("the driver still runs", [&] { return driver->is_running(); });
  run.probe("a job after the table", [&] { return sends_a_job(); });
  // The unfinished-jobs list is read again at a start: what a hostile
  // name left in it must not be taken for a job then.
  run.probe("a job after a restart", [&] {
    restart_driver();
    return sends_a_job();
  });
  std::vector<std::string> names;
  for (const auto& [kind, path] : plant_paths(s, "/tmp/", "-1-2")) {
    names.push_back(path);
    names.push_back("api " + path);
  }
  for (std::string& p : climbing_paths("/tmp/")) names.push_back(p);
  for (std::string& v : field_values()) names.push_back("/tmp/" + v + "-1-2");
  names.push_back(kSentinel);
  names.push_back("api " + std::string(kSentinel));
  names.push_back("/tmp/a-1-2\n" + std::string(kSentinel));
  names.push_back("/tmp/b-1-2\r" + std::string(kSentinel));
  names.push_back("/");
  names.push_back("-");
  names.push_back(std::string(5000, '/'));
  run.table("job names", names, [&](const std::string& name) { ASSERT_TRUE(command(name)); });
}

// A command or text that carries a carriage return or a Ctrl-Z would end
// what the driver writes early and make the rest a command of its own.
TEST_F(HostileModemd, CommandsAndTextsCannotSmuggleAnAtCommandToTheModem) {
  run.watch(*driver);
  run.probe("a direct message", [&] {
    return command("message 901^|^5559001^|^0^|^5^|^hello") && wait_line("Msg_Modem:0:1:901");
  });
  run.probe("a job", [&] { return sends_a_job(); });
  std::vector<std::string> inputs = {
      "cmd sig_strength_cmd AT+CSQ\rATD112;",
      "cmd sig_strength_cmd AT+CSQ\nATD112;",
      "cmd sig_strength_cmd AT+CSQ\x1a" "ATD112;",
      "cmd set_international_num_dial 99999999999999999999",
      "cmd set_international_num_dial -5",
      "cmd reset_modemx\rATD112;",
      "message 902^|^555\rATD112;^|^0^|^5^|^hello",
      "message 903^|^5559003^|^0^|^20^|^hi\x1a" "ATD112;\r",
      "message 904^|^5559004^|^1^|^20^|^hi\x1a" "ATD112;\r",
      "message 905^|^5559005^|^0^|^20^|^hi\x1b" "ATD112;\r",
      "message 906^|^5559006^|^0^|^1048576^|^short",
      "message 907^|^5559007^|^0^|^99999999999^|^x",
      "message ^|^^|^^|^^|^",
      "message 4294967296^|^1^|^0^|^1^|^x",
      "message 908^|^" + std::string(60, '5') + "^|^0^|^1^|^x",
  };
  for (const std::string& v : shell_payloads())
    inputs.push_back("message 909^|^55590^|^0^|^" + std::to_string(v.size()) + "^|^" + v);
  run.table("commands and direct messages", inputs,
            [&](const std::string& d) { ASSERT_TRUE(command(d)); });
  // The signal command is written at every tick: let two pass.
  size_t seen = signal_commands_sent();
  ASSERT_TRUE(s.wait_until([&] { return signal_commands_sent() >= seen + 2; }));
  // "ATD" may travel inside a text, but never begins a command.
  std::string host = sim.host_bytes(0);
  for (size_t at = host.find("ATD"); at != std::string::npos; at = host.find("ATD", at + 1))
    EXPECT_TRUE(at > 0 && std::string("\r\n\x1a\x1b").find(host[at - 1]) == std::string::npos)
        << host.substr(at > 20 ? at - 20 : 0, 40);
}

}  // namespace
