// A send from the web side to a modem's command port: msgcore expands it,
// writes the job file and the outbox record, and announces it on the LD
// FIFO; the job dispatcher hands it to a modem. The first tests take the
// dispatcher's place themselves to see the FIFO lines byte for byte; the
// last ones run the real dispatcher with UDP listeners as the modems.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "common-quillon/link/frontend_framing.h"
#include "tests/support/harness.h"
#include "common-quillon/link/command_port.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "msgcore/send_formats.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Process;
using smsgw::test::Scenario;

std::string job_text(const std::string& message, const std::string& numbers,
                     const std::string& names = "", const std::string& groups = "") {
  return msgcore::build_submitted_job({"admin", 0, message, numbers, names, groups});
}

class SendPathScenario : public ::testing::Test {
 protected:
  Scenario s;
  smsgw::UniqueFd outbox;  // stands in for the outbox store
  Process* core = nullptr;

  void SetUp() override {
    // No modem drivers: the command ports are the test's.
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                               "status=disable\n"));
    ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
    outbox = s.unix_listen("/var/run/SQL_SMS");
    ASSERT_TRUE(outbox);
  }

  void start_msgcore() {
    core = &s.start("msgcore");
    ASSERT_TRUE(s.wait_until([&] {
      return s.udp_request(smsgw::link::kFrontendPort, frame("get-sms total-entries groups^|^"),
                           Millis(200))
          .has_value();
    })) << core->stderr_text();
  }

  static std::vector<std::string> frame(std::string_view text) {
    return {smsgw::link::build_length_header(text.size()), std::string(text)};
  }

  // Writes the submitted file and sends "send-sms [api ]PATH"; the reply.
  std::string send(const std::string& path, const std::string& text, bool api = false) {
    EXPECT_TRUE(s.write_file(path, text));
    std::string request = std::string("send-sms ") + (api ? "api " : "") + path;
    return s.udp_request(smsgw::link::kFrontendPort, frame(request)).value_or("<no reply>");
  }

  void p_jb(const std::vector<bool>& modems = {true, true, true, true}, bool any = true) {
    ASSERT_TRUE(s.unix_send(smsgw::link::kMsgcoreSocketPath,
                            smsgw::link::build_job_request(modems, any)));
  }

  smsgw::link::JobFile job_file(const std::string& path) {
    auto bytes = s.read_file(path);
    EXPECT_TRUE(bytes) << path;
    auto job = smsgw::link::parse_job_file(bytes.value_or(""));
    EXPECT_TRUE(job) << job.error();
    return job ? *job : smsgw::link::JobFile{};
  }

  std::string message_of(const std::string& path) { return job_file(path).text; }
};

// The test holds the LD FIFO itself, in the dispatcher's place.
class AsDispatcher : public SendPathScenario {
 protected:
  smsgw::UniqueFd ld;
  void SetUp() override {
    SendPathScenario::SetUp();
    ASSERT_TRUE(s.make_fifo(smsgw::link::kLdFifoPath));
    ld = s.open_fifo_reader(smsgw::link::kLdFifoPath);
    ASSERT_TRUE(ld);
  }
  std::string line(Millis wait = smsgw::test::kWait) {
    return s.read_line(ld.get(), wait).value_or("<no line>");
  }
  // msgcore started with a direct send handed on and unanswered, so that
  // every later send waits in the queue.
  void start_with_a_job_outstanding() {
    start_msgcore();
    EXPECT_EQ(send("/tmp/fileA-0-0-2", job_text("direct", "1^|^")), "");
    (void)line();
    ASSERT_TRUE(Scenario::receive_text(outbox.get()));  // the direct send's record
  }
};

TEST_F(AsDispatcher, WebSendReachesTheFifoWithExactFiles) {
  start_msgcore();
  EXPECT_EQ(send("/tmp/fileW-0-0-2", job_text("Hello", "2^|^1^|^2^|^")), "");
  std::string path = line();
  ASSERT_TRUE(path.starts_with("/tmp/file")) << path;
  ASSERT_TRUE(path.ends_with("-0-2")) << path;
  EXPECT_FALSE(s.exists("/tmp/fileW-0-0-2"));

  std::string expected = smsgw::link::encode_job_header(2, 0, 5) + "Hello";
  smsgw::link::append_number_record(expected, "1");
  smsgw::link::append_number_record(expected, "2");
  EXPECT_EQ(s.read_file(path), expected);

  auto add = Scenario::receive_text(outbox.get());
  ASSERT_TRUE(add);
  ASSERT_TRUE(add->starts_with("add /var/tmp/file")) << *add;
  std::string record_path = add->substr(4, add->find('\0') - 4);
  std::string record = msgcore::encode_outbox_record({",2,1,2", 0, 0, 0, "Hello", "admin"});
  EXPECT_EQ(s.read_file(record_path), record);
}

TEST_F(AsDispatcher, SendsWhileOutstandingQueueAndComeOutByPriority) {
  start_msgcore();
  EXPECT_EQ(send("/tmp/fileA-0-0-2", job_text("first", "1^|^")), "");
  EXPECT_EQ(message_of(line()), "first");
  EXPECT_EQ(send("/tmp/fileB-0-0-2", job_text("normal old", "1^|^")), "OK");
  EXPECT_EQ(send("/tmp/fileC-0-0-2", job_text("normal new", "1^|^")), "OK");
  EXPECT_EQ(send("/tmp/fileD-0-0-3", job_text("urgent isn't late", "1^|^")), "OK");
  EXPECT_EQ(send("/tmp/fileE-0-3-3", job_text("urgent for modem 3", "1^|^")), "OK");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/job_stats_file", "4\n0\n2\n2\n0\n1"));

  std::vector<std::string> taken;
  p_jb({true, true, false, true});  // modem 3 busy
  taken.push_back(message_of(line()));
  p_jb({true, true, false, true});
  taken.push_back(message_of(line()));
  p_jb();
  taken.push_back(message_of(line()));
  p_jb();
  taken.push_back(message_of(line()));
  EXPECT_EQ(taken, (std::vector<std::string>{"urgent isn`t late", "normal old",
                                             "urgent for modem 3", "normal new"}));
  p_jb();
  EXPECT_EQ(line(), "NOJOBS 0");
  // The hand-off flag is set again: the next send waits in the queue.
  EXPECT_EQ(send("/tmp/fileF-0-0-2", job_text("later", "1^|^")), "OK");
  p_jb();
  EXPECT_EQ(message_of(line()), "later");
}

TEST_F(AsDispatcher, LoadBalancerRequestTakesOnlyAnyModemJobs) {
  auto balancer = s.udp_listen(20208);
  ASSERT_TRUE(balancer);
  start_with_a_job_outstanding();
  EXPECT_EQ(send("/tmp/fileB-0-2-3", job_text("for modem 2", "1^|^")), "OK");
  ASSERT_TRUE(s.udp_send(20207, "LB_OK"));
  EXPECT_EQ(Scenario::receive_text(balancer.get()), std::string("NOJOBS", 7));

  EXPECT_EQ(send("/tmp/fileC-5-0-1", job_text("any modem", "1^|^"), true), "OK");
  ASSERT_TRUE(s.udp_send(20207, "LB_OK"));
  auto job = Scenario::receive_text(balancer.get());
  ASSERT_TRUE(job);
  EXPECT_EQ(job->size(), 100u);
  std::string path = job->substr(0, job->find('\0'));
  ASSERT_TRUE(path.ends_with("-5-0-1api")) << path;
  EXPECT_EQ(message_of(path.substr(0, path.size() - 3)), "any modem");
  EXPECT_FALSE(Scenario::receive_text(outbox.get(), Millis(300)));  // record parked
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/job_stats_file", "1\n0\n0\n1\n1\n1"));
}

// The job handed to the load balancer last outlives a kill of either side:
// a balancer that asks again without reporting it (it never got it) gets
// the same job; a msgcore started again completes its parked outbox record
// when the outcome comes.
TEST_F(AsDispatcher, TheLoadBalancersJobOutlivesAKillOfEitherSide) {
  auto balancer = s.udp_listen(20208);
  ASSERT_TRUE(balancer);
  start_with_a_job_outstanding();
  EXPECT_EQ(send("/tmp/fileC-5-0-1", job_text("any modem", "1^|^"), true), "OK");
  ASSERT_TRUE(s.udp_send(20207, "LB_OK"));
  auto job = Scenario::receive_text(balancer.get());
  ASSERT_TRUE(job);
  // The answer died with the balancer: the next one asks without a report.
  ASSERT_TRUE(s.udp_send(20207, "LB_OK"));
  EXPECT_EQ(Scenario::receive_text(balancer.get()), job);
  EXPECT_FALSE(Scenario::receive_text(outbox.get(), Millis(300)));  // still parked

  ASSERT_TRUE(core->signal(SIGKILL));
  ASSERT_TRUE(core->wait_exit());
  start_msgcore();
  ASSERT_TRUE(s.udp_send(20207, "LB_OK reply 5 0 10.77.0.2:1:42"));
  auto add = Scenario::receive_text(outbox.get());
  ASSERT_TRUE(add) << "the parked record was lost with msgcore";
  ASSERT_TRUE(add->starts_with("add /")) << *add;
  auto record = s.read_file(add->substr(4, add->find('\0') - 4));
  ASSERT_TRUE(record);
  uint32_t recipients = smsgw::link::read_int<uint32_t>(*record, 0);
  EXPECT_EQ(smsgw::link::read_int<int32_t>(*record, 4 + recipients), 1);  // slave 1
  EXPECT_TRUE(s.wait_for_no_file("/var/Jobs/balancer_job"));
  // Answered: nothing is handed again.
  ASSERT_TRUE(s.udp_send(20207, "LB_OK"));
  EXPECT_EQ(Scenario::receive_text(balancer.get()), std::string("NOJOBS", 7));
}

TEST_F(AsDispatcher, QueuedJobSurvivesKillAndIsHandedOnAfterRestart) {
  start_msgcore();
  EXPECT_EQ(send("/tmp/fileA-0-0-2", job_text("first", "1^|^")), "");
  (void)line();
  EXPECT_EQ(send("/tmp/fileB-0-0-2", job_text("kept", "7^|^")), "OK");
  ASSERT_TRUE(core->signal(SIGKILL));
  ASSERT_TRUE(core->wait_exit());
  start_msgcore();
  p_jb();
  std::string path = line();
  EXPECT_EQ(message_of(path), "kept");
  EXPECT_EQ(job_file(path).numbers, std::vector<std::string>{"7"});
}

// The counters of every priority are rebuilt from the queue at a restart,
// and the oldest job of the highest priority is the one taken first.
TEST_F(AsDispatcher, RestartRebuildsEveryPriorityCounterAndTakesTheOldUrgentJob) {
  start_msgcore();
  EXPECT_EQ(send("/tmp/fileA-0-0-2", job_text("first", "1^|^")), "");
  (void)line();
  EXPECT_EQ(send("/tmp/fileU-0-0-3", job_text("old urgent", "1^|^")), "OK");
  EXPECT_EQ(send("/tmp/fileL-0-0-1", job_text("low", "1^|^")), "OK");
  EXPECT_EQ(send("/tmp/fileN-0-0-2", job_text("normal", "1^|^")), "OK");
  EXPECT_EQ(send("/tmp/fileV-0-0-3", job_text("new urgent", "1^|^")), "OK");
  // Total and the three priorities: the first four lines of the statistics.
  auto counters = [&] {
    std::string stats = s.read_file("/var/run/job_stats_file").value_or("");
    size_t end = 0;
    for (int line = 0; line < 4 && end != std::string::npos; ++line)
      end = stats.find('\n', line == 0 ? 0 : end + 1);
    return stats.substr(0, end);
  };
  EXPECT_EQ(counters(), "4\n1\n1\n2");
  ASSERT_TRUE(core->signal(SIGKILL));
  ASSERT_TRUE(core->wait_exit());
  ASSERT_TRUE(s.write_file("/var/run/job_stats_file", "0\n0\n0\n0\n0\n0"));
  start_msgcore();
  EXPECT_EQ(counters(), "4\n1\n1\n2");
  for (const char* expected : {"old urgent", "new urgent", "normal", "low"}) {
    p_jb();
    EXPECT_EQ(message_of(line()), expected);
  }
  EXPECT_TRUE(s.wait_until([&] { return counters() == "0\n0\n0\n0"; })) << counters();
}

// Every send answered "OK" is a row that outlives the process: a burst of
// queued sends of every priority, some bound to a modem, SIGKILL right
// after the last reply, and the restarted msgcore hands on each of them
// once, best priority first and oldest first within one, from its rows
// alone (the counters and statistics it rebuilds, the job files long gone).
TEST_F(AsDispatcher, KillRightAfterABurstOfQueuedSendsLosesNone) {
  start_msgcore();
  EXPECT_EQ(send("/tmp/fileA-0-0-2", job_text("first", "1^|^")), "");
  (void)line();
  std::vector<std::string> expected[4];
  for (int i = 0; i < 30; ++i) {
    int priority = 1 + i % 3, modem = i % 4 == 3 ? 2 : 0;
    std::string message = "burst " + std::to_string(i);
    std::string path = "/tmp/fileB" + std::to_string(i) + "-0-" + std::to_string(modem) + "-" +
                       std::to_string(priority);
    ASSERT_EQ(send(path, job_text(message, std::to_string(5550000 + i) + "^|^")), "OK") << i;
    expected[priority].push_back(message);
  }
  ASSERT_TRUE(core->signal(SIGKILL));
  ASSERT_TRUE(core->wait_exit());
  for (int i = 0; i < 30; ++i)
    EXPECT_FALSE(s.exists("/tmp/fileB" + std::to_string(i) + "-0-" + std::to_string(i % 4 == 3 ? 2 : 0) +
                          "-" + std::to_string(1 + i % 3)))
        << "a queued job lives in its row only";

  start_msgcore();
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/job_stats_file", "30\n10\n10\n10\n"));
  std::vector<std::string> taken;
  for (int i = 0; i < 30; ++i) {
    p_jb();
    taken.push_back(message_of(line()));
    ASSERT_TRUE(Scenario::receive_text(outbox.get())) << "the outbox record of " << taken.back();
  }
  std::vector<std::string> in_order = expected[3];
  in_order.insert(in_order.end(), expected[2].begin(), expected[2].end());
  in_order.insert(in_order.end(), expected[1].begin(), expected[1].end());
  EXPECT_EQ(taken, in_order);
  p_jb();
  EXPECT_EQ(line(), "NOJOBS 0");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/job_stats_file", "0\n0\n0\n0\n"));
}

TEST_F(AsDispatcher, SendWhileTheDispatcherIsGoneWaitsForItsReturn) {
  start_msgcore();
  ld.reset();  // the dispatcher ends: the announcement cannot be written
  EXPECT_EQ(send("/tmp/fileA-0-0-2", job_text("kept", "7^|^")), "");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/job_stats_file", "1\n0\n1\n0\n0\n0"));
  EXPECT_FALSE(Scenario::receive_text(outbox.get(), Millis(300))) << "no record before the job is out";

  ld = s.open_fifo_reader(smsgw::link::kLdFifoPath);  // it is back and asks for work
  ASSERT_TRUE(ld);
  p_jb();
  std::string path = line();
  EXPECT_EQ(message_of(path), "kept");
  EXPECT_EQ(job_file(path).numbers, std::vector<std::string>{"7"});
  EXPECT_TRUE(Scenario::receive_text(outbox.get()));
}

TEST_F(AsDispatcher, BadJobFilesEndTheRequestCleanly) {
  start_msgcore();
  std::string good = job_text("x", "1^|^");
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> text;
  } cases[] = {
      {"missing", "/tmp/fileM-0-0-2", std::nullopt},
      {"empty", "/tmp/fileE-0-0-2", std::string()},
      {"oversized", "/tmp/fileO-0-0-2", job_text(std::string(5200, 'x'), "1^|^")},
      {"truncated", "/tmp/fileT-0-0-2", good.substr(0, good.size() - 6)},
      {"wrong tags", "/tmp/fileG-0-0-2", "admin)|(0)|(1)|(x)|(NUMBRE:4:1^|^)|(NAME:0:)|(GROUP:0:"},
      {"outside the job directories", "/var/config/api.conf-0-0-2", std::string("keep me")},
  };
  for (const auto& c : cases) {
    std::string request = "send-sms " + c.path;
    if (c.text) {
      ASSERT_TRUE(s.write_file(c.path, *c.text));
    }
    EXPECT_EQ(s.udp_request(smsgw::link::kFrontendPort, frame(request)), "") << c.what;
  }
  EXPECT_EQ(s.read_file("/var/config/api.conf-0-0-2"), "keep me");
  EXPECT_FALSE(s.read_line(ld.get(), Millis(300))) << "nothing announced";
  EXPECT_FALSE(Scenario::receive_text(outbox.get(), Millis(100))) << "no outbox record";
  // The next good send still goes out at once.
  EXPECT_EQ(send("/tmp/fileZ-0-0-2", good), "");
  EXPECT_EQ(message_of(line()), "x");
}

TEST_F(AsDispatcher, CancelRemovesOneLevel) {
  start_msgcore();
  EXPECT_EQ(send("/tmp/fileA-0-0-2", job_text("first", "1^|^")), "");
  (void)line();
  EXPECT_EQ(send("/tmp/fileB-0-0-3", job_text("urgent", "1^|^")), "OK");
  EXPECT_EQ(send("/tmp/fileC-0-0-2", job_text("normal", "1^|^")), "OK");
  auto ask = [&](std::string_view text) {
    return s.udp_request(smsgw::link::kFrontendPort, frame(text)).value_or("<no reply>");
  };
  // A priority that is not a number cancels nothing (0 would cancel all).
  for (const char* bad : {"sms-jobs-cancel -1", "sms-jobs-cancel abc", "sms-jobs-cancel %n",
                          "sms-jobs-cancel ", "sms-jobs-cancel 3x"})
    EXPECT_EQ(ask(bad), "ERROR") << bad;
  EXPECT_EQ(s.read_file("/var/run/job_stats_file"), "2\n0\n1\n1\n0\n1");
  EXPECT_EQ(ask("sms-jobs-cancel 3"), "SUCCESS");
  EXPECT_EQ(s.read_file("/var/run/job_stats_file"), "1\n0\n1\n0\n0\n1");
  p_jb();
  EXPECT_EQ(message_of(line()), "normal");
}

TEST_F(AsDispatcher, ApiSendsRecordTheirStatus) {
  // API status records for messages 40 and 41, as the API service makes them.
  std::string records(4, '\0');
  for (uint32_t id : {40u, 41u}) {
    std::string record(72, '\0');
    std::memcpy(record.data(), &id, 4);
    records += record;
  }
  ASSERT_TRUE(s.write_file("/var/config/api_stat.st", records));
  start_msgcore();
  auto status_of = [&](int slot) {
    auto file = s.read_file("/var/config/api_stat.st").value_or("");
    return file.size() < 4 + 72u * (slot + 1)
               ? -1
               : smsgw::link::read_int<uint16_t>(file, 4 + 72 * slot + 4) / 64;
  };
  // A group that does not exist: dropped with 606, nothing announced.
  EXPECT_EQ(send("/tmp/fileA-41-0-2", job_text("x", "1^|^", "", "Nope^|^"), true), "");
  EXPECT_EQ(status_of(1), 606);
  EXPECT_FALSE(s.read_line(ld.get(), Millis(300)));
  // A good one starts (2) and goes out with the API mark.
  EXPECT_EQ(send("/tmp/fileB-40-0-2", job_text("y", "1^|^"), true), "");
  std::string announced = line();
  EXPECT_TRUE(announced.starts_with("api /tmp/file") && announced.ends_with("-40-0-2")) << announced;
  EXPECT_EQ(status_of(0), 2);
}

// The real dispatcher, with UDP listeners on the command ports.
class WithDispatcher : public SendPathScenario {
 protected:
  Process* dispatcher = nullptr;
  smsgw::UniqueFd modems[4];
  smsgw::UniqueFd to_fifo;

  void SetUp() override {
    SendPathScenario::SetUp();
    for (int i = 0; i < 4; ++i) {
      modems[i] = s.udp_listen(*smsgw::link::command_port(i));
      ASSERT_TRUE(modems[i]);
    }
    dispatcher = &s.start("jobdispatcher", {"--trace", "/var/run/dispatcher.trace"});
    ASSERT_TRUE(s.wait_for_file(smsgw::link::kLdFifoPath));
    ASSERT_TRUE(s.wait_until([&] {
      to_fifo = s.open_fifo_writer(smsgw::link::kLdFifoPath);
      return to_fifo.valid();
    }));
  }
  // What a modem driver writes on the LD FIFO.
  void report(const std::string& text) {
    ASSERT_EQ(smsgw::link::send_to_ld_fifo(to_fifo.get(), text, "test"), 1);
  }
};

TEST_F(WithDispatcher, JobsReachFreeModemsAndQueuedOnesFollow) {
  start_msgcore();
  report("free:1");
  ASSERT_TRUE(s.wait_for_text_in_file("/var/run/dispatcher.trace", "NOJOBS 0"));

  // Nothing outstanding answered, so this send waits in the queue until the
  // dispatcher asks again; it then goes to the free modem.
  send("/tmp/fileA-0-0-2", job_text("to any", "1^|^"));
  auto name = Scenario::receive_text(modems[1].get());
  ASSERT_TRUE(name);
  ASSERT_TRUE(name->starts_with("/tmp/file") && name->ends_with("-0-2")) << *name;
  EXPECT_EQ(message_of(*name), "to any");

  // A job bound to modem 3 waits for modem 3 even while modem 1 is free.
  report("Msg_Modem:1:1:0");
  send("/tmp/fileB-0-3-2", job_text("to modem 3", "1^|^"));
  EXPECT_FALSE(Scenario::receive_text(modems[1].get(), Millis(500)));
  report("free:2");
  auto bound = Scenario::receive_text(modems[2].get());
  ASSERT_TRUE(bound);
  EXPECT_EQ(message_of(*bound), "to modem 3");

  send("/tmp/fileC-9-0-2", job_text("api job", "1^|^"), true);
  auto api = Scenario::receive_text(modems[1].get());
  ASSERT_TRUE(api);
  EXPECT_TRUE(api->starts_with("api /tmp/file") && api->ends_with("-9-0-2")) << *api;
}

}  // namespace
