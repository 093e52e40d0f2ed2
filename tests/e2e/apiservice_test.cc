// The API service with the real programs: in front of msgcore (the test
// holds the LD FIFO in the dispatcher's place), over HTTP and line requests
// on both ports, and api_stats_cleanup on a status file.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "common-quillon/link/api_status_file.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/submitted_job.h"
#include "tests/support/api_service_unit.h"
#include "tests/support/harness.h"
#include "tests/support/units.h"

namespace {

using smsgw::test::ApiServiceUnit;
using smsgw::test::Scenario;
using smsgw::test::tcp_exchange;
constexpr const char* kHost = smsgw::test::kApiHost;
namespace link = smsgw::link;

std::string body_of(const std::string& http) {
  size_t at = http.find("\r\n\r\n");
  return at == std::string::npos ? http : http.substr(at + 4);
}

class ApiServiceScenario : public ::testing::Test {
 protected:
  Scenario s;
  ApiServiceUnit unit;

  void SetUp() override {
    s.start_syslog();
    ASSERT_TRUE(smsgw::test::boot_api_service_unit(s, unit));
  }

  std::string http(const std::string& path) { return smsgw::test::api_http_get(path); }
  // The status of the record at the index (0: the first), -1 when there is none.
  int status(int index) {
    auto now = s.read_file(link::kApiStatusPath).value_or("");
    if (now.size() < 4 + 72u * (index + 1)) return -1;
    auto r = link::parse_api_status_record(now.substr(4 + 72 * index, 72));
    return r ? r->status : -1;
  }
};

TEST_F(ApiServiceScenario, SendGivesAnIdHandsTheJobToMsgcoreAndItsStatusCanBeRead) {
  std::string reply = http("/send?user=ops&password=secret&to=%2B447700900001,5550&text=Hi%20there&priority=3");
  EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
  EXPECT_EQ(body_of(reply), "OK 1\r\n");
  // msgcore expanded it and announced it to the dispatcher as an API job.
  auto line = s.read_line(unit.ld.get());
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->starts_with("api /tmp/")) << *line;
  EXPECT_TRUE(line->ends_with("-1-0-3")) << *line;
  auto job = link::parse_job_file(s.read_file(line->substr(4)).value_or(""));
  ASSERT_TRUE(job) << job.error();
  EXPECT_EQ(job->text, "Hi there");
  EXPECT_EQ(job->numbers, (std::vector<std::string>{"+447700900001", "5550"}));
  // Its record: msgcore has started it.
  EXPECT_EQ(body_of(http("/status?user=ops&password=secret&id=1")), "OK 1 2 In Progress\r\n");
  EXPECT_EQ(body_of(http("/status?user=ops&password=secret&id=2")),
            "Err: 5 Message ID Not Found\r\n");
  // The same over a line on the TCP port, and a form post on the HTTP port.
  EXPECT_EQ(tcp_exchange(kHost, 2040, "/status?user=ops&password=secret&id=1\r\n"),
            "OK 1 2 In Progress\r\n");
  std::string form = "user=ops&password=secret&to=5551&text=posted";
  auto posted = tcp_exchange(kHost, 81,
                             "POST /send HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(form.size()) + "\r\n\r\n" + form);
  EXPECT_EQ(body_of(posted.value_or("")), "OK 2\r\n");
}

TEST_F(ApiServiceScenario, RefusedLoginsAndBadRequestsChangeNothing) {
  struct Case {
    std::string path;
    std::string status_line;
    std::string body;
  };
  const Case cases[] = {
      {"/send?user=ops&password=wrong&to=5550&text=x", "401", "Err: 601 Authentication Failed\r\n"},
      {"/send?user=nobody&password=secret&to=5550&text=x", "401", "Err: 601 Authentication Failed\r\n"},
      {"/send?user=ops&password=secret&to=55x0&text=x", "400", "Err: 606 Invalid Recipient\r\n"},
      {"/send?user=ops&password=secret&text=x", "400", "Err: 607 No Recipient\r\n"},
      {"/send?user=ops&password=secret&to=5550&text=x&enc=7", "400", "Err: 615 Invalid encoding type\r\n"},
      {"/status?user=ops&password=secret&id=x", "400", "Err: 602 Parse Error\r\n"},
      {"/nothing", "404", "Err: 602 Parse Error\r\n"},
  };
  for (const Case& c : cases) {
    std::string reply = http(c.path);
    EXPECT_NE(reply.find("HTTP/1.1 " + c.status_line), std::string::npos) << c.path << "\n" << reply;
    EXPECT_EQ(body_of(reply), c.body) << c.path;
  }
  EXPECT_FALSE(s.exists(link::kApiStatusPath));  // no id was given
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/messages", "Refused login of user ops from 127.0.0.1"));
  EXPECT_EQ(s.read_file("/var/log/messages").value_or("").find("wrong"), std::string::npos);
  // A body too big and a request line without the HTTP framing.
  std::string big(20000, 'a');
  auto huge = tcp_exchange(kHost, 81,
                           "POST /send HTTP/1.1\r\nHost: u\r\nConnection: close\r\nContent-Type: "
                           "application/x-www-form-urlencoded\r\nContent-Length: 20000\r\n\r\n" + big);
  EXPECT_NE(huge.value_or("").find("HTTP/1.1 413"), std::string::npos) << huge.value_or("");
  EXPECT_EQ(tcp_exchange(kHost, 2040, "/send?user=ops\r\n"), "Err: 602 Parse Error\r\n");
  EXPECT_EQ(tcp_exchange(kHost, 2040, "/" + std::string(9000, 'x')), "Err: 602 Parse Error\r\n");
  // A client that connects and says nothing is let go.
  EXPECT_EQ(tcp_exchange(kHost, 81, ""), "");
  EXPECT_TRUE(unit.api->is_running());
}

TEST_F(ApiServiceScenario, AMastersSendmsgLineIsTakenOnBothPorts) {
  for (uint16_t port : {81, 2040}) {
    auto reply = tcp_exchange(kHost, port,
                              "/sendmsg?user=ops&passwd=secret&cat=4&enc=2&priority=2&to=\"5551\","
                              "\"5552\"&text=0041;0042\r\n");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->starts_with("OK ")) << *reply;
    auto fields = std::count(reply->begin(), reply->end(), ' ');
    EXPECT_EQ(fields, 2) << *reply;
  }
  auto line = s.read_line(unit.ld.get());
  ASSERT_TRUE(line);
  auto job = link::parse_job_file(s.read_file(line->substr(4)).value_or(""));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->text, "00410042");  // the groups of four joined again
  EXPECT_EQ(job->encoding, 2);
  EXPECT_EQ(tcp_exchange(kHost, 2040,
                         "/sendmsg?user=ops&passwd=nope&cat=4&enc=0&priority=2&to=\"1\"&text=x\r\n"),
            "Err: 601 Authentication Failed\r\n");
}

TEST_F(ApiServiceScenario, ATriggerRequestGoesToMsgcoresTriggerProcessor) {
  // No action trigger matches "nothing here": msgcore marks it 610.
  EXPECT_EQ(body_of(http("/trigger?user=ops&password=secret&type=action&text=nothing%20here")),
            "OK 1\r\n");
  std::string status;
  EXPECT_TRUE(s.wait_until([&] {
    status = body_of(http("/status?user=ops&password=secret&id=1"));
    return status == "OK 1 610 Invalid Action Trigger\r\n";
  })) << status;
  EXPECT_EQ(body_of(http("/trigger?user=ops&password=secret&text=x")), "Err: 602 Parse Error\r\n");
}

TEST_F(ApiServiceScenario, CleanupCancelsQueuedRecordsOfThePriority) {
  for (int i = 0; i < 3; ++i)
    ASSERT_NE(body_of(http("/send?user=ops&password=secret&to=5550&text=q&priority=" +
                           std::to_string(i + 1))).find("OK"),
              std::string::npos);
  // Records 2 and 3 still say "Request Received" only while msgcore has not
  // touched them; make them so, as queued jobs are.
  auto file = s.read_file(link::kApiStatusPath).value_or("");
  ASSERT_EQ(file.size(), 4 + 3 * 72u);
  for (int i = 1; i < 3; ++i) {
    link::write_int<uint16_t>(file, 4 + 72 * i + 4, 3 * 64);
    link::write_int<int32_t>(file, 4 + 72 * i + 48, i + 1);
  }
  ASSERT_TRUE(s.write_file(link::kApiStatusPath, file));
  EXPECT_EQ(s.run("api_stats_cleanup", {"3"}), 0);
  EXPECT_EQ(status(0), 2);  // being sent: left alone
  EXPECT_EQ(status(1), 3);  // priority 2: not cancelled
  EXPECT_EQ(status(2), 9);  // "Request Canceled"
  EXPECT_EQ(s.run("api_stats_cleanup", {"0"}), 0);
  EXPECT_EQ(status(1), 9);
  EXPECT_NE(s.run("api_stats_cleanup", {"-1"}), 0);
}

TEST_F(ApiServiceScenario, JobFilesAKilledServiceNeverHandedToMsgcoreGoAtItsNextStart) {
  // A message's record says 608 until its request to msgcore is about to go.
  // Killed before that, the service leaves such a record and maybe its job
  // file, with or without its final name; the next start removes those and
  // leaves a job file whose record msgcore may hold.
  for (const char* reply : {"OK 1\r\n", "OK 2\r\n"})
    ASSERT_EQ(body_of(http("/send?user=ops&password=secret&to=5550&text=k")), reply);
  ASSERT_TRUE(unit.api->signal(SIGKILL));
  ASSERT_TRUE(unit.api->wait_exit());
  auto records = s.read_file(link::kApiStatusPath).value_or("");
  ASSERT_EQ(records.size(), 4 + 2 * 72u);
  auto refused = link::build_api_status_record(link::ApiStatusRecord{2, 608, {}});
  ASSERT_TRUE(refused);
  records.replace(4 + 72, 72, *refused);
  ASSERT_TRUE(s.write_file(link::kApiStatusPath, records));
  link::SubmittedJob job{"ops", 0, "k", "5550^|^", "", ""};
  const std::string text = link::build_submitted_job(job);
  const char* gone[] = {"/tmp/apiAb12Cd", "/tmp/apiEf34Gh-2-0-2"};
  const char* kept = "/tmp/apiIj56Kl-1-0-2";  // record 1 is msgcore's
  for (const char* path : gone) ASSERT_TRUE(s.write_file(path, text));
  ASSERT_TRUE(s.write_file(kept, text));

  smsgw::test::Process& api = s.start("apiservice");
  ASSERT_TRUE(s.wait_until([&] { return smsgw::test::tcp_accepts(kHost, 81); }))
      << api.stderr_text();
  for (const char* path : gone) EXPECT_FALSE(s.exists(path)) << path;
  EXPECT_TRUE(s.exists(kept));
  auto now = s.read_file(link::kApiStatusPath).value_or("");
  ASSERT_GE(now.size(), 4 + 2 * 72u);
  EXPECT_EQ(link::parse_api_status_record(now.substr(4 + 72, 72))->status, 608);
  EXPECT_EQ(body_of(http("/send?user=ops&password=secret&to=5551&text=n")), "OK 3\r\n");
}

// A request msgcore never heard (nothing listens on its port) is refused at
// once and its file goes; one msgcore heard and left unanswered is msgcore's:
// after the wait the client has its id, the file stays for msgcore to take.
TEST_F(ApiServiceScenario, ARequestMsgcoreNeverHeardIsRefusedOneItHeardIsLeftToIt) {
  auto api_files = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(s.path("/tmp")))
      if (e.path().filename().string().starts_with("api")) names.push_back(e.path().filename());
    return names;
  };
  ASSERT_TRUE(unit.msgcore->signal(SIGKILL));
  ASSERT_TRUE(unit.msgcore->wait_exit());
  std::string refused = body_of(http("/send?user=ops&password=secret&to=5550&text=nobody"));
  EXPECT_TRUE(refused.starts_with("Err: 608")) << refused;
  EXPECT_EQ(status(0), 608);
  EXPECT_TRUE(api_files().empty());

  smsgw::UniqueFd stalled = s.udp_listen(link::kFrontendPort);  // hears, never answers
  ASSERT_TRUE(stalled);
  EXPECT_EQ(body_of(http("/send?user=ops&password=secret&to=5551&text=slow")), "OK 2\r\n");
  EXPECT_EQ(status(1), 3);
  auto files = api_files();
  ASSERT_EQ(files.size(), 1u);
  auto job = link::parse_submitted_job(s.read_file("/tmp/" + files[0]).value_or(""));
  ASSERT_TRUE(job) << "the file msgcore was asked to take is gone";
  EXPECT_EQ(job->message, "slow");
}

TEST_F(ApiServiceScenario, AnInterfaceSwitchedOffServesNothingAndTheOtherServesOn) {
  // api.conf is read at start; confsh's change of a status restarts the
  // service. A switched-off port is not listened on: every request there,
  // of any kind, finds no connection and leaves no id, record or job.
  auto restart_with = [&](const std::string& conf) {
    unit.api->stop();
    ASSERT_TRUE(s.write_file("/var/config/api.conf", conf));
    unit.api = &s.start("apiservice");
  };
  const std::string send_line = "/send?user=ops&password=secret&to=5550&text=x\r\n";
  const std::vector<std::string> line_requests = {
      send_line,
      "/status?user=ops&password=secret&id=1\r\n",
      "/count?user=ops&password=secret\r\n",
      "/recv?user=ops&password=secret&limit=1\r\n",
      "/sendmsg?user=ops&passwd=secret&cat=4&enc=0&priority=2&to=\"5551\"&text=x\r\n",
  };
  auto records = [&] {
    size_t size = s.read_file(link::kApiStatusPath).value_or("").size();
    return size < link::kApiStatusHeaderSize
               ? 0
               : (size - link::kApiStatusHeaderSize) / link::kApiStatusRecordSize;
  };

  // TCP off, HTTP on.
  restart_with("tcp-status=disable\ntcp-port=2040\napi-status=enable\napi-port=81\n");
  ASSERT_TRUE(s.wait_until([&] { return smsgw::test::tcp_accepts(kHost, 81); }))
      << unit.api->stderr_text();
  for (const auto& request : line_requests)
    EXPECT_EQ(tcp_exchange(kHost, 2040, request), std::nullopt) << request;
  EXPECT_EQ(records(), 0u);
  EXPECT_EQ(body_of(http("/send?user=ops&password=secret&to=5550&text=on")), "OK 1\r\n");
  auto line = s.read_line(unit.ld.get());
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->ends_with("-1-0-2")) << *line;
  EXPECT_EQ(body_of(http("/status?user=ops&password=secret&id=1")), "OK 1 2 In Progress\r\n");

  // HTTP off, TCP on: the same run's records are read on the other port.
  restart_with("tcp-status=enable\ntcp-port=2040\napi-status=disable\napi-port=81\n");
  ASSERT_TRUE(s.wait_until([&] { return smsgw::test::tcp_accepts(kHost, 2040); }))
      << unit.api->stderr_text();
  EXPECT_FALSE(smsgw::test::tcp_accepts(kHost, 81));
  for (const auto& path : {"/send?user=ops&password=secret&to=5550&text=x",
                           "/status?user=ops&password=secret&id=1",
                           "/count?user=ops&password=secret"})
    EXPECT_EQ(tcp_exchange(kHost, 81, smsgw::test::http_get_request(path)), std::nullopt) << path;
  EXPECT_EQ(records(), 1u);
  EXPECT_EQ(tcp_exchange(kHost, 2040, "/status?user=ops&password=secret&id=1\r\n"),
            "OK 1 2 In Progress\r\n");
  // The next id: nothing was taken while HTTP was off (the job waits in
  // msgcore's queue behind the first, which the dispatcher never took).
  EXPECT_EQ(tcp_exchange(kHost, 2040, send_line), "OK 2\r\n");
  EXPECT_EQ(records(), 2u);

  // Either one on the other's port: only the enabled one's port listens.
  restart_with("tcp-status=disable\ntcp-port=81\napi-status=enable\napi-port=2040\n");
  ASSERT_TRUE(s.wait_until([&] { return smsgw::test::tcp_accepts(kHost, 2040); }))
      << unit.api->stderr_text();
  EXPECT_FALSE(smsgw::test::tcp_accepts(kHost, 81));
  auto status = tcp_exchange(kHost, 2040,
                             smsgw::test::http_get_request("/status?user=ops&password=secret&id=2"));
  EXPECT_EQ(body_of(status.value_or("")), "OK 2 3 Request Received\r\n");

  // Both on again: both serve.
  restart_with("tcp-status=enable\ntcp-port=2040\napi-status=enable\napi-port=81\n");
  ASSERT_TRUE(s.wait_until([&] {
    return smsgw::test::tcp_accepts(kHost, 81) && smsgw::test::tcp_accepts(kHost, 2040);
  })) << unit.api->stderr_text();
  EXPECT_EQ(body_of(http("/status?user=ops&password=secret&id=2")), "OK 2 3 Request Received\r\n");

  // Both off (or a status that is not "enable"): nothing to serve, a clear
  // message and a failed start.
  for (const char* conf : {"tcp-status=disable\napi-status=disable\n",
                           "tcp-status=enabled\napi-status=Enable\n", ""}) {
    unit.api->stop();
    ASSERT_TRUE(s.write_file("/var/config/api.conf", conf));
    smsgw::test::Process* off = nullptr;
    EXPECT_NE(s.run("apiservice", {}, &off), 0) << conf;
    EXPECT_NE(off->stderr_text().find("neither api-status nor tcp-status"), std::string::npos)
        << off->stderr_text();
  }
  EXPECT_FALSE(smsgw::test::tcp_accepts(kHost, 81));
  EXPECT_FALSE(smsgw::test::tcp_accepts(kHost, 2040));
  EXPECT_EQ(records(), 2u);
}

}  // namespace
