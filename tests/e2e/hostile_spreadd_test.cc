// Hostile answers to the load balancer's "LB_OK", where msgcore names the
// job file to pass to a slave: paths of files elsewhere, links, FIFOs,
// devices, directories, ".." paths, metacharacters, no zero byte, lengths of
// any kind. The test plays msgcore (UDP 20207) and one slave. After the
// table spreadd still hands a real job to the slave, nothing ran and no file
// outside its own changed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "common-quillon/link/job_file.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/link/shared_memory.h"
#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Scenario;
using namespace smsgw::test::hostile;
namespace link = smsgw::link;

// A slave's send interface that takes every request with "OK 1 0" and
// counts them.
class CountingSlave {
 public:
  explicit CountingSlave(uint16_t port) {
    fd_ = smsgw::test::tcp_listen(port);
    ok_ = static_cast<bool>(fd_);
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingSlave() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return ok_; }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      smsgw::UniqueFd c(::accept(fd_.get(), nullptr, nullptr));
      char buf[8192];
      pollfd q{c.get(), POLLIN, 0};
      if (!c || ::poll(&q, 1, 5000) <= 0 || ::recv(c.get(), buf, sizeof buf, 0) <= 0) continue;
      ++requests_;
      (void)::send(c.get(), "OK 1 0\r\n", 8, MSG_NOSIGNAL);
    }
  }
  smsgw::UniqueFd fd_;
  bool ok_ = false;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HostileSpreadd, AnswersThatNameNoJobFileAreNeitherReadNorDeleted) {
  Scenario s;
  ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
  auto busy = link::SharedMemory::create_or_attach(link::kBusyFlagsKey, 4, 0666);
  ASSERT_TRUE(busy);
  std::memcpy(busy->data(), "1111", 4);
  // A queue longer than the ready modems take: spreadd asks for work.
  ASSERT_TRUE(s.write_file("/var/Jobs/PendingJobs.db", std::string(40000, '\0')));
  smsgw::UniqueFd msgcore = s.udp_listen(link::kMsgcoreLoadBalancerPort);
  CountingSlave slave(3001);
  ASSERT_TRUE(msgcore && slave.ok());
  ASSERT_TRUE(s.write_file("/var/config/lb_conf",
                           "master enable\nslave1 enable u1 pw 127.0.0.1 3001\n"
                           "slave2 disable none none 0.0.0.0 2040\n"));
  HostileRun run(s, {"/var/run/", "/var/tmp/"});
  run.watch(s.start("spreadd"));

  // Each answer goes to the balancer's next request, as msgcore's would.
  // A balancer that stopped asking fails the table once, not at every row.
  bool stalled = false;
  auto answer = [&](std::string datagram) {
    if (stalled) return;
    auto request = Scenario::receive_text(msgcore.get(), Millis(10000));
    stalled = !request || !request->starts_with("LB_OK");
    ASSERT_FALSE(stalled) << "spreadd asks no more after " << datagram.substr(0, 60);
    ASSERT_TRUE(s.udp_send(link::kLoadBalancerPort, datagram));
  };
  int serial = 0;
  run.probe("a real job reaches the slave", [&] {
    int before = slave.requests();
    std::string path = "/tmp/jobR" + std::to_string(++serial) + "-0-2";
    if (!s.write_file(path, *link::encode_job_file(link::JobFile{0, 0, "real", {"5551"}})))
      return false;
    answer(path + std::string(100, '\0'));
    return s.wait_until([&] { return slave.requests() > before; }) && s.wait_for_no_file(path);
  });

  std::vector<std::string> answers = {std::string(kSentinel), std::string(kSentinel) + "api",
                                      "/", "/tmp/", "api", "NOJOBSx", std::string(2000, '/'),
                                      "/tmp/a\n" + std::string(kSentinel)};
  for (const auto& [kind, path] : plant_paths(s, "/tmp/", "-0-2")) {
    answers.push_back(path);
    answers.push_back(path + "api");
  }
  for (std::string& p : climbing_paths("/tmp/")) answers.push_back(p);
  for (const std::string& v : field_values()) answers.push_back("/tmp/" + v + "-0-2");
  run.table("answers to LB_OK", answers, [&](const std::string& a) {
    answer(a + std::string(1, '\0'));
  });
  busy->remove();
}

}  // namespace
