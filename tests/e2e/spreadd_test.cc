// spreadd with the real program: the test plays msgcore (UDP 20207, the
// answers to 20208) and the slaves (TCP listeners on the loopback), and
// reads the balancer's messages, requests, files and exit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "common-quillon/datagram.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/link/shared_memory.h"
#include "common-quillon/link/submitted_job.h"
#include "tests/support/harness.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Process;
using smsgw::test::Scenario;
using smsgw::test::ScenarioOptions;
namespace link = smsgw::link;

// A slave's send interface: answers each request line with the next scripted
// reply ("" closes without a word, "silent" answers nothing and holds the
// connection until the balancer gives up).
class FakeSlave {
 public:
  FakeSlave(uint16_t port, std::vector<std::string> replies) : replies_(std::move(replies)) {
    fd_ = smsgw::test::tcp_listen(port);
    ok_ = static_cast<bool>(fd_);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSlave() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return ok_; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    size_t next = 0;
    while (!stop_) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      smsgw::UniqueFd c(::accept(fd_.get(), nullptr, nullptr));
      if (!c) continue;
      std::string line;
      char buf[8192];
      while (line.find('\n') == std::string::npos) {
        pollfd q{c.get(), POLLIN, 0};
        if (::poll(&q, 1, 5000) <= 0) break;
        ssize_t n = ::recv(c.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(line);
      }
      std::string reply = replies_.empty() ? "OK 1 0\r\n" : replies_[std::min(next, replies_.size() - 1)];
      ++next;
      if (reply == "silent") {
        for (int i = 0; i < 100 && !stop_; ++i) {
          pollfd q{c.get(), POLLIN, 0};
          if (::poll(&q, 1, 20) > 0) break;  // the balancer closed
        }
        continue;
      }
      if (!reply.empty()) (void)::send(c.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }

  smsgw::UniqueFd fd_;
  bool ok_ = false;
  std::vector<std::string> replies_;
  std::vector<std::string> requests_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SpreaddScenario : public ::testing::Test {
 protected:
  explicit SpreaddScenario(double time_scale = 0.01) : s{ScenarioOptions{time_scale, false}} {}
  Scenario s;
  smsgw::UniqueFd msgcore;  // plays msgcore on 20207
  std::optional<link::SharedMemory> busy;

  void SetUp() override {
    ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
    busy = link::SharedMemory::create_or_attach(link::kBusyFlagsKey, 4, 0666);
    ASSERT_TRUE(busy);
    std::memcpy(busy->data(), "1111", 4);
    // A queue of about twelve jobs: more than the four ready modems.
    ASSERT_TRUE(s.write_file("/var/Jobs/PendingJobs.db", std::string(40000, '\0')));
    msgcore = s.udp_listen(link::kMsgcoreLoadBalancerPort);
    ASSERT_TRUE(msgcore);
  }
  void TearDown() override {
    if (busy) busy->remove();
  }

  std::string lb_conf(const std::string& slave2_status = "disable") {
    return "master enable\nslave1 enable u1 s3cret 127.0.0.1 3001\nslave2 " + slave2_status +
           " u2 s3cret 127.0.0.1 3002\nslave3 disable none none 0.0.0.0 2040\n";
  }

  // The next message from the balancer (up to its first zero byte).
  std::string next_message() {
    auto text = Scenario::receive_text(msgcore.get());
    return text ? std::string(link::unpad(*text)) : "<nothing>";
  }
  // The next request on msgcore's request port (its header, then its text):
  // the text's datagram, to be answered; nothing when none comes.
  static std::optional<smsgw::Datagram> frontend_request(int frontend) {
    if (!Scenario::receive_text(frontend)) return std::nullopt;
    pollfd p{frontend, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return std::nullopt;
    return smsgw::receive_datagram(frontend, 4096);
  }
  static std::string request_text(const smsgw::Datagram& d) {
    return d.bytes.substr(0, d.bytes.find('\0'));
  }
  void answer(std::string_view text) {
    std::string datagram(text);
    datagram.resize(std::max<size_t>(datagram.size() + 1, 100), '\0');
    ASSERT_TRUE(s.udp_send(link::kLoadBalancerPort, datagram));
  }
  // A job file of msgcore for the given numbers; its appliance path.
  std::string job(const std::string& name, const std::vector<std::string>& numbers,
                  const std::string& text = "Hi") {
    std::string path = "/tmp/" + name;
    auto bytes = link::encode_job_file(link::JobFile{0, 0, text, numbers});
    EXPECT_TRUE(bytes);
    EXPECT_TRUE(s.write_file(path, *bytes));
    return path;
  }
};

TEST_F(SpreaddScenario, TakesAJobHandsItToTheSlaveAndReportsTheOutcome) {
  FakeSlave slave1(3001, {"OK 77 3\r\n"});
  ASSERT_TRUE(slave1.ok());
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
  s.start_syslog();
  Process& lb = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  answer("NOJOBS");
  // After NOJOBS nothing is reported: a plain request again.
  EXPECT_EQ(next_message(), "LB_OK");
  std::string path = job("jobA-7-0-3", {"5551", "5552"});
  answer(path + "api");
  EXPECT_EQ(next_message(), "LB_OK request 7 0 127.0.0.1:1:77") << lb.stderr_text();
  EXPECT_FALSE(s.exists(path));
  auto requests = slave1.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            "/sendmsg?user=u1&passwd=s3cret&cat=4&enc=0&priority=3&to=\"5551\",\"5552\"&text=Hi\r\n");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/tmp/ld_n_job_stats", "Slave1 3 1\nSlave2 Disabled 0\n"));
  auto table = s.read_file("/var/run/load_table_file").value_or("");
  EXPECT_NE(table.find("Username: u1"), std::string::npos);
  EXPECT_EQ(table.find("s3cret"), std::string::npos);
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/spreadd_live.log", "passwd=&cat=4"));
  EXPECT_EQ(s.read_file("/var/log/spreadd_live.log").value_or("").find("s3cret"), std::string::npos);

  // SIGTERM: the load table file goes, the balancer ends with 0.
  ASSERT_TRUE(lb.signal(SIGTERM));
  auto status = lb.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE(s.exists("/var/run/load_table_file"));
}

TEST_F(SpreaddScenario, ASlaveThatFailsIsLeftForTheNextAndNothingIsSentTwice) {
  struct Case {
    const char* what;
    std::string reply;
  };
  const Case cases[] = {{"closes without a word", ""},
                        {"answers an error", "Err: 612 System Error\r\n"},
                        {"refuses the login", "Err: 601 Authentication Failed\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSlave slave1(3001, {c.reply});
    FakeSlave slave2(3002, {"OK 5 0\r\n"});
    ASSERT_TRUE(slave1.ok() && slave2.ok());
    ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf("enable")));
    Process& lb = s.start("spreadd");
    EXPECT_EQ(next_message(), "LB_OK");
    answer(job("jobB-9-0-2", {"5553"}) + "api");
    // slave1 is asked first (neither has answered yet), fails; slave2 takes it.
    EXPECT_EQ(next_message(), "LB_OK request 9 0 127.0.0.1:2:5") << lb.stderr_text();
    EXPECT_EQ(slave1.requests().size(), 1u);
    EXPECT_EQ(slave2.requests().size(), 1u);
    lb.stop();
  }
}

TEST_F(SpreaddScenario, ASilentSlaveIsTakenToHaveTheJob) {
  FakeSlave slave1(3001, {"silent"});
  ASSERT_TRUE(slave1.ok());
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
  Process& lb = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  answer(job("jobC-0-2", {"5554"}));
  // No id came back: one slave, code 1.
  EXPECT_EQ(next_message(), "LB_OK request 0 1 1") << lb.stderr_text();
  EXPECT_EQ(slave1.requests().size(), 1u);
}

TEST_F(SpreaddScenario, NothingToBalanceEndsItAtOnce) {
  const char* configs[] = {
      "master disable\nslave1 enable u p 127.0.0.1 3001\n",
      "master enable\nslave1 disable u p 127.0.0.1 3001\nslave2 disable u p 127.0.0.1 3002\n",
      "master enable\nslave1 enable u p 127.0.0.1\n",  // five fields: no slave
  };
  for (const char* config : configs) {
    ASSERT_TRUE(s.write_file("/var/config/lb_conf", config));
    Process* lb = nullptr;
    int code = s.run("spreadd", {}, &lb);
    EXPECT_NE(code, 0) << config;
    EXPECT_NE(lb->stderr_text().find("Ending load balancer"), std::string::npos) << config;
  }
  ASSERT_TRUE(s.remove_file("/var/config/lb_conf"));
  EXPECT_NE(s.run("spreadd"), 0);
}

TEST_F(SpreaddScenario, AReloadThatDisablesTheLastSlaveEndsIt) {
  FakeSlave slave1(3001, {"OK 1 0\r\n"});
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
  Process& lb = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  ASSERT_TRUE(s.write_file("/var/tmp/lb_mod_conf", "slave1 disable u1 s3cret 127.0.0.1 3001\n"));
  ASSERT_TRUE(lb.signal(SIGUSR1));
  answer("NOJOBS");
  auto status = lb.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(s.wait_for_text_in_file("/var/tmp/ld_n_job_stats", "Slave1 Disabled 0\n"));
}


TEST_F(SpreaddScenario, AnswersThatCameLateNeverStandForTheAnswerToTheNextRequest) {
  // msgcore is slow: the balancer gives up on its answer after ten waits and
  // asks again, so the late answer and the answer to the new request both
  // come. msgcore announces a job again to a request that reports none, so
  // the job of a late answer comes twice, the second time after its file
  // has gone. Each job is sent once, and each report goes with the request
  // that msgcore's next answer belongs to.
  struct Case {
    const char* what;
    bool late_job;         // the late answer names a job (else "NOJOBS")
    bool announced_later;  // its second announcement comes after the next request
  };
  const Case cases[] = {{"a late NOJOBS, then the answer to the new request", false, false},
                        {"a late job and its second announcement", true, false},
                        {"a late job announced again after the next request", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSlave slave1(3001, {"OK 88 0\r\n"});
    ASSERT_TRUE(slave1.ok());
    ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
    Process& lb = s.start("spreadd");
    EXPECT_EQ(next_message(), "LB_OK");
    EXPECT_EQ(next_message(), "LB_OK") << "asked again after ten waits";
    if (c.late_job) {
      std::string late = job("jobM-12-0-2", {"5581"});
      answer(late + "api");
      if (!c.announced_later) answer(late + "api");
      EXPECT_EQ(next_message(), "LB_OK request 12 0 127.0.0.1:1:88") << lb.stderr_text();
      if (c.announced_later) answer(late + "api");
    } else {
      answer("NOJOBS");
      answer("NOJOBS");
      EXPECT_EQ(next_message(), "LB_OK") << lb.stderr_text();
    }
    answer(job("jobN-13-0-2", {"5582"}) + "api");
    EXPECT_EQ(next_message(), "LB_OK request 13 0 127.0.0.1:1:88") << lb.stderr_text();
    EXPECT_EQ(slave1.requests().size(), c.late_job ? 2u : 1u);
    lb.stop();
  }
}

// True once no SIGTERM waits for the process any more: its handler has run.
bool signal_taken(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  if (!file) return true;  // gone
  auto status = std::make_optional(std::string(std::istreambuf_iterator<char>(file), {}));
  for (const char* field : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
    size_t at = status->find(field);
    if (at == std::string::npos) return false;
    unsigned long long mask = std::stoull(status->substr(at + std::strlen(field)), nullptr, 16);
    if (mask & (1ull << (SIGTERM - 1))) return false;
  }
  return true;
}

TEST_F(SpreaddScenario, StoppedRightAfterAJobItReportsTheOutcomeBeforeEnding) {
  // Switching balancing off (SIGTERM) usually finds the balancer in its pause
  // after a job: the job's outcome must still reach msgcore, or the master's
  // outbox record of it stays parked and its status never says who sent it.
  FakeSlave slave1(3001, {"OK 77 3\r\n"});
  ASSERT_TRUE(slave1.ok());
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
  Process& lb = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  answer(job("jobE-7-0-3", {"5551"}) + "api");
  ASSERT_TRUE(s.wait_until([&] { return !slave1.requests().empty(); })) << lb.stderr_text();
  ASSERT_TRUE(lb.signal(SIGTERM));
  EXPECT_EQ(next_message(), "LB_OK reply 7 0 127.0.0.1:1:77") << lb.stderr_text();
  auto status = lb.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(slave1.requests().size(), 1u);
}

TEST_F(SpreaddScenario, StoppedWhileMsgcoreOwesAJobItHandsTheJobBackToTheMaster) {
  // msgcore has taken the job off its queue once it answers "LB_OK": a
  // balancer switched off in between must not drop that answer. It hands
  // the whole job back to the master's own modems under its own id.
  FakeSlave slave1(3001, {"OK 77 3\r\n"});
  ASSERT_TRUE(slave1.ok());
  smsgw::UniqueFd frontend = s.udp_listen(link::kFrontendPort);  // msgcore's request port
  ASSERT_TRUE(frontend);
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
  Process& lb = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  ASSERT_TRUE(lb.signal(SIGTERM));
  ASSERT_TRUE(s.wait_until([&] { return signal_taken(lb.pid()); }));
  std::string path = job("jobF-9-0-1", {"5561", "5562"}, "Back");
  answer(path + "api");
  // msgcore hears first that no slave took it (its parked record goes) ...
  EXPECT_EQ(next_message(), "LB_OK reply 9 -1 ERROR") << lb.stderr_text();
  // ... then gets it back as a send of the API message 9, priority kept.
  auto request = frontend_request(frontend.get());
  ASSERT_TRUE(request) << lb.stderr_text();
  std::string text = request_text(*request);
  ASSERT_TRUE(text.starts_with("send-sms api /tmp/lb")) << text;
  EXPECT_TRUE(text.ends_with("-9-0-1")) << text;
  auto back = link::parse_submitted_job(s.read_file(text.substr(13)).value_or(""));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->message, "Back");
  EXPECT_EQ(back->numbers, "5561^|^5562^|^");
  ASSERT_TRUE(smsgw::reply_to(frontend.get(), *request, "OK"));
  auto status = lb.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(slave1.requests().empty());
  EXPECT_FALSE(s.exists(path));
}

TEST_F(SpreaddScenario, ARestartedBalancerRebuildsItsTableFromTheConfiguration) {
  // The load table lives only in the balancer: a restart starts from
  // lb_conf, every enabled slave unanswered (so due once, the failed one's
  // back-off forgotten), the job counts at zero. Disabled slaves and lines
  // past the four slaves are never asked.
  FakeSlave slave1(3001, {""});  // takes the connection, closes without a word
  FakeSlave slave2(3002, {"OK 5 3\r\n"});
  FakeSlave slave3(3003, {});
  FakeSlave slave4(3004, {"OK 6 1\r\n"});
  FakeSlave slave5(3005, {});
  ASSERT_TRUE(slave1.ok() && slave2.ok() && slave3.ok() && slave4.ok() && slave5.ok());
  ASSERT_TRUE(s.write_file("/var/config/lb_conf",
                           "master enable\n"
                           "slave1 enable u1 s3cret 127.0.0.1 3001\n"
                           "slave2 enable u2 s3cret 127.0.0.1 3002\n"
                           "slave3 disable u3 s3cret 127.0.0.1 3003\n"
                           "\n"
                           "slave4 enable u4 s3cret 127.0.0.1 3004\n"
                           "slave5 enable u5 s3cret 127.0.0.1 3005\n"));
  auto requests = [&] {
    return std::vector<size_t>{slave1.requests().size(), slave2.requests().size(),
                               slave3.requests().size(), slave4.requests().size(),
                               slave5.requests().size()};
  };
  const std::string fresh = "Slave1 0 0\nSlave2 0 0\nSlave3 Disabled 0\nSlave4 0 0\n";

  Process* lb = &s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  EXPECT_EQ(s.read_file("/var/tmp/ld_n_job_stats"), fresh);
  // slave1 is asked first and fails; slave2 has not answered yet: it takes it.
  answer(job("jobG-11-0-2", {"5571"}) + "api");
  EXPECT_EQ(next_message(), "LB_OK request 11 0 127.0.0.1:2:5") << lb->stderr_text();
  // slave4 has not answered yet either; then it is the least loaded.
  answer(job("jobH-12-0-2", {"5572"}) + "api");
  EXPECT_EQ(next_message(), "LB_OK request 12 0 127.0.0.1:4:6");
  answer(job("jobI-13-0-2", {"5573"}) + "api");
  EXPECT_EQ(next_message(), "LB_OK request 13 0 127.0.0.1:4:6");
  EXPECT_EQ(requests(), (std::vector<size_t>{1, 1, 0, 2, 0}));
  EXPECT_TRUE(s.wait_for_text_in_file("/var/tmp/ld_n_job_stats",
                                      "Slave1 NA 0\nSlave2 3 1\nSlave3 Disabled 0\nSlave4 1 2\n"));
  // Stopped while it awaits the next job (none comes): it ends.
  ASSERT_TRUE(lb->signal(SIGTERM));
  ASSERT_TRUE(lb->wait_exit());

  lb = &s.start("spreadd");
  // Nothing of the last run is reported again; the status files start anew.
  EXPECT_EQ(next_message(), "LB_OK");
  EXPECT_EQ(s.read_file("/var/tmp/ld_n_job_stats"), fresh);
  // Every enabled slave is due once more: slave1 is tried again (and fails),
  // slave2 and slave4, up before, are asked again.
  answer(job("jobJ-14-0-2", {"5574"}) + "api");
  EXPECT_EQ(next_message(), "LB_OK request 14 0 127.0.0.1:2:5") << lb->stderr_text();
  answer(job("jobK-15-0-2", {"5575"}) + "api");
  EXPECT_EQ(next_message(), "LB_OK request 15 0 127.0.0.1:4:6");
  answer("NOJOBS");
  EXPECT_EQ(next_message(), "LB_OK");
  EXPECT_EQ(requests(), (std::vector<size_t>{2, 2, 0, 3, 0}));
  EXPECT_TRUE(s.wait_for_text_in_file("/var/tmp/ld_n_job_stats",
                                      "Slave1 NA 0\nSlave2 3 1\nSlave3 Disabled 0\nSlave4 1 1\n"));
}

// A balancer killed with a job in hand, and the one started after it. Its
// pauses are long enough here (a second after each job) for the kill to
// fall where it is meant to.
class SpreaddKilled : public SpreaddScenario {
 protected:
  SpreaddKilled() : SpreaddScenario(0.2) {}

  void kill(Process& lb) {
    ASSERT_TRUE(lb.signal(SIGKILL));
    ASSERT_TRUE(lb.wait_exit());
  }
};

TEST_F(SpreaddKilled, AJobASlaveHeldWhenTheBalancerDiedIsSentByItsSuccessor) {
  // The first request is held without an answer; the second is answered.
  FakeSlave slave1(3001, {"silent", "OK 88 0\r\n"});
  ASSERT_TRUE(slave1.ok());
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
  Process& lb = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  std::string path = job("jobD-12-0-2", {"5556", "5557"});
  answer(path + "api");
  ASSERT_TRUE(s.wait_until([&] { return slave1.requests().size() == 1; }));
  kill(lb);
  EXPECT_TRUE(s.exists(path)) << "the job file went before its outcome was known";

  Process& again = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK request 12 0 127.0.0.1:1:88") << again.stderr_text();
  auto requests = slave1.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], requests[0]);
  EXPECT_FALSE(s.exists(path));
  EXPECT_FALSE(s.exists("/var/run/lb_job_in_hand"));
}

TEST_F(SpreaddKilled, AnOutcomeOwedWhenTheBalancerDiedIsReportedByItsSuccessorOnce) {
  FakeSlave slave1(3001, {"OK 77 3\r\n", "OK 78 3\r\n"});
  ASSERT_TRUE(slave1.ok());
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
  Process& lb = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  std::string path = job("jobE-7-0-3", {"5558"});
  answer(path + "api");
  // Sent, its file gone: killed in the pause before the report.
  ASSERT_TRUE(s.wait_for_no_file(path));
  kill(lb);
  ASSERT_TRUE(s.exists("/var/run/lb_job_in_hand")) << "killed too late: the report went";

  Process& again = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK request 7 0 127.0.0.1:1:77") << again.stderr_text();
  EXPECT_EQ(slave1.requests().size(), 1u) << "a job that went out was sent again";
  EXPECT_FALSE(s.exists("/var/run/lb_job_in_hand"));
  // Reported once: the next job's report is its own.
  answer(job("jobF-8-0-3", {"5559"}) + "api");
  EXPECT_EQ(next_message(), "LB_OK request 8 0 127.0.0.1:1:78") << again.stderr_text();
}

TEST_F(SpreaddKilled, NumbersOnTheirWayBackWhenTheBalancerDiedAreHandedBackByItsSuccessor) {
  // No slave takes the job: after its outcome the numbers go back to msgcore
  // as a send of the master's own. Killed while msgcore has not answered,
  // the balancer leaves them to its successor, which hands the same file
  // back, unless msgcore took it (its file gone). The outcome goes once.
  struct Case {
    const char* what;
    bool taken;  // msgcore took the file before the kill
  };
  const Case cases[] = {{"msgcore did not have them yet", false},
                        {"msgcore had taken them", true}};
  smsgw::UniqueFd frontend = s.udp_listen(link::kFrontendPort);  // msgcore's request port
  ASSERT_TRUE(frontend);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSlave slave1(3001, {"Err: 612 System Error\r\n"});
    ASSERT_TRUE(slave1.ok());
    ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
    Process& lb = s.start("spreadd");
    EXPECT_EQ(next_message(), "LB_OK");
    std::string path = job("jobL-12-0-2", {"5591", "5592"}, "Back");
    answer(path + "api");
    EXPECT_EQ(next_message(), "LB_OK reply 12 -1 ERROR") << lb.stderr_text();
    auto request = frontend_request(frontend.get());
    ASSERT_TRUE(request) << lb.stderr_text();
    std::string text = request_text(*request);
    ASSERT_TRUE(text.starts_with("send-sms api /tmp/lb") && text.ends_with("-12-0-2")) << text;
    std::string back_path = text.substr(13);
    if (c.taken) {
      ASSERT_TRUE(s.remove_file(back_path));
    }
    kill(lb);  // while it awaits msgcore's answer

    Process& again = s.start("spreadd");
    if (!c.taken) {
      auto resent = frontend_request(frontend.get());
      ASSERT_TRUE(resent) << again.stderr_text();
      EXPECT_EQ(request_text(*resent), text);
      auto back = link::parse_submitted_job(s.read_file(back_path).value_or(""));
      ASSERT_TRUE(back) << back.error();
      EXPECT_EQ(back->numbers, "5591^|^5592^|^");
      ASSERT_TRUE(smsgw::reply_to(frontend.get(), *resent, "OK"));
    }
    // Its first message asks for a job and reports nothing again.
    EXPECT_EQ(next_message(), "LB_OK") << again.stderr_text();
    pollfd p{frontend.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "handed back once more";
    EXPECT_FALSE(s.exists("/var/run/lb_job_in_hand"));
    EXPECT_FALSE(s.exists(path));
    again.stop();
    (void)s.remove_file(back_path);
  }
}

}  // namespace

namespace {

// msgcore killed while the balancer has its job: the outcome finds no one
// listening, stays owed, and goes once msgcore listens again.
TEST_F(SpreaddScenario, AnOutcomeThatFoundNoMsgcoreGoesWhenItIsBack) {
  FakeSlave slave1(3001, {"OK 77 3\r\n"});
  ASSERT_TRUE(slave1.ok());
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
  s.start_syslog();
  Process& lb = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  // Gone, as a killed msgcore, before the job is answered: closed after it,
  // the report could already be on its way into the closing socket.
  msgcore.reset();
  answer(job("jobG-7-0-3", {"5560"}) + "api");
  ASSERT_TRUE(s.wait_until([&] { return slave1.requests().size() == 1; }));
  EXPECT_TRUE(s.wait_for_text_in_file("/var/log/messages", "msgcore is not there"))
      << lb.stderr_text();
  EXPECT_TRUE(s.exists("/var/run/lb_job_in_hand")) << "the outcome was given up";

  msgcore = s.udp_listen(link::kMsgcoreLoadBalancerPort);
  ASSERT_TRUE(msgcore);
  EXPECT_EQ(next_message(), "LB_OK request 7 0 127.0.0.1:1:77") << lb.stderr_text();
  EXPECT_FALSE(s.exists("/var/run/lb_job_in_hand"));
  EXPECT_EQ(slave1.requests().size(), 1u) << "the job went out again";
}

// Numbers no slave took go back to msgcore's own modems. While no one listens
// on msgcore's request port they wait, file and record kept, and go once it
// listens; a request msgcore heard and did not answer leaves the file to it.
TEST_F(SpreaddScenario, NumbersNoSlaveTookAreKeptWhileMsgcoreIsAwayOrSlow) {
  FakeSlave slave1(3001, {"Err: 612 System Error\r\n"});
  ASSERT_TRUE(slave1.ok());
  ASSERT_TRUE(s.write_file("/var/config/lb_conf", lb_conf()));
  s.start_syslog();
  Process& lb = s.start("spreadd");
  EXPECT_EQ(next_message(), "LB_OK");
  answer(job("jobM-14-0-2", {"5593", "5594"}, "Back") + "api");
  EXPECT_EQ(next_message(), "LB_OK reply 14 -1 ERROR") << lb.stderr_text();
  ASSERT_TRUE(s.wait_for_text_in_file("/var/log/messages", "numbers no slave took wait to go back"))
      << lb.stderr_text();
  EXPECT_TRUE(s.exists("/var/run/lb_job_in_hand"));

  smsgw::UniqueFd frontend = s.udp_listen(link::kFrontendPort);  // msgcore is back
  ASSERT_TRUE(frontend);
  auto request = frontend_request(frontend.get());
  ASSERT_TRUE(request) << lb.stderr_text();
  std::string text = request_text(*request);
  ASSERT_TRUE(text.starts_with("send-sms api /tmp/lb") && text.ends_with("-14-0-2")) << text;
  // Not answered: after its wait the balancer leaves the file where it is.
  ASSERT_TRUE(s.wait_for_text_in_file("/var/log/messages", "left in their file for it", Millis(60000)))
      << lb.stderr_text();
  auto back = link::parse_submitted_job(s.read_file(text.substr(13)).value_or(""));
  ASSERT_TRUE(back) << "the file msgcore was asked to take is gone";
  EXPECT_EQ(back->numbers, "5593^|^5594^|^");
  EXPECT_FALSE(s.exists("/var/run/lb_job_in_hand"));
  pollfd p{frontend.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "asked again for a file msgcore may have converted";
  EXPECT_EQ(slave1.requests().size(), 1u);
  (void)s.remove_file(text.substr(13));
}

}  // namespace
