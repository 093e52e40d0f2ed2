// Hostile datagrams on the forwarder's socket, where inboxd, msgcore and
// confsh talk to it: timer values, per-message records and forward-file
// notices of any shape (paths elsewhere, links, FIFOs, ".."), settings of
// servers and keys that do not exist, metacharacters in every field. After
// the table the forwarder still pushes a real message to the server, nothing
// ran and no file outside its own changed.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "common-quillon/link/forward_file.h"
#include "common-quillon/link/forwarder_socket.h"
#include "tests/e2e/forwarder_peer.h"
#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"

namespace {

using namespace std::string_literals;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using namespace smsgw::test::hostile;
namespace link = smsgw::link;

constexpr int kPort = 8080;

TEST(HostileForwarder, DatagramsOfAnyShapeLeaveItPushing) {
  Scenario s{smsgw::test::ScenarioOptions{0.1, false}};
  smsgw::UniqueFd inbox = s.unix_listen(link::kForwarderRequestSocketPath);
  ASSERT_TRUE(inbox);
  ASSERT_TRUE(
      s.write_file("/var/config/http_server_conf", "status=enable\ntimeout=0\nprotocol=1\n"));
  ASSERT_TRUE(s.write_file("/var/config/http_server_conf_1",
                           "hostname=127.0.0.1\nport=8080\ndefault-page=sms.cgi\n"));
  s.start_syslog();
  forwarder_test::start_peer(s, "http-200", kPort);
  HostileRun run(s, {"/var/run/", "/var/tmp/peer-8080/"});  // the peer records what it got
  run.watch(s.start("forwarder"));
  // The test reads what the forwarder asks of inboxd as inboxd would, so
  // that neither waits on the other's full socket.
  ::fcntl(inbox.get(), F_SETFL, ::fcntl(inbox.get(), F_GETFL) | O_NONBLOCK);
  auto tell = [&](std::string_view d) {
    ASSERT_TRUE(s.wait_until([&] {
      while (Scenario::receive(inbox.get(), Millis(0))) {
      }
      return s.unix_send_from(inbox.get(), link::kForwarderSocketPath, d);
    }));
  };
  int serial = 0;
  run.probe("a real message pushed to the server", [&] {
    std::string text = "real" + std::to_string(++serial);
    std::string record =
        link::build_forward_record_text(1, "NA", "+49", "26/12/21", "10:00:01", text);
    if (!s.write_file(link::kForwardFilePath, link::build_forward_file_record(record)))
      return false;
    tell(link::build_forward_notice(link::kForwardFilePath));
    return s.wait_until([&] {
      for (const std::string& r : forwarder_test::peer_requests(s, kPort))
        if (r.find("%3CMessage%3E" + text + "%3C%2FMessage%3E") != std::string::npos) return true;
      return false;
    });
  });

  std::vector<std::string> inputs = {
      "", "set-sms-timer", "set-sms-timer ", "post-sms-modem", "post-sms-modem 2",
      "post-sms-modem 99 x", "post-sms-modem -1 x", "set-sms", "set-sms 1", "set-sms 1 hostname",
      std::string(70000, 'f')};
  for (const auto& [kind, path] : plant_paths(s, "/var/run/"))
    inputs.push_back("post-sms-modem 2 " + path + "]|[");
  for (const std::string& p : climbing_paths("/var/run/"))
    inputs.push_back("post-sms-modem 2 " + p + "]|[");
  for (const std::string& v : field_values()) {
    inputs.push_back("set-sms-timer  " + v + "^|^");
    inputs.push_back("post-sms-modem 1 " + v + "]|[");
    inputs.push_back("post-sms-modem 1 1:NA^|^" + v + "^|^" + v + "^|^" + v + "^|^" + v + "^|^]|[");
    inputs.push_back("set-sms 9 " + v + " " + v + "^|^");
    inputs.push_back("set-sms " + v + " hostname 127.0.0.1^|^");
  }
  // The timer goes back to pushing at once.
  inputs.push_back(link::build_set_sms_timer("0"));
  run.table("forwarder socket", inputs, [&](const std::string& d) { tell(d + '\0'); });
}

}  // namespace
