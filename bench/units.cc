// Whole-process timing of the send interface and of units working together,
// each figure and its baseline measured in the same run:
//
//  1. API sends accepted per second by the API service (HTTP, a new
//     connection each, in front of msgcore) against "send-sms" requests
//     queued per second by msgcore itself (a client writing the same job file
//     and asking msgcore directly). No modem takes work, so after the first
//     job every send is queued.
//  2. A burst of jobs submitted to a master with four modems, until every
//     message has left a modem: the master alone, then the master with four
//     slaves (five units on the rig's bridge, each with four modems).
//
// Both need the real ports and the rig's namespaces, so the program re-runs
// itself through tests/support/in_namespaces.sh first.
//
// Arguments: [jobs per burst (20)] [numbers per job (40)] [sends for 1 (400; 0 skips 1)]
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/submitted_job.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/in_namespaces.h"
#include "tests/support/units.h"

namespace {

using Clock = std::chrono::steady_clock;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using smsgw::test::Unit;
using smsgw::test::UnitOptions;
using smsgw::test::UnitRig;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string http_get(const std::string& path_and_query) {
  return "GET " + path_and_query + " HTTP/1.1\r\nHost: unit\r\nConnection: close\r\n\r\n";
}

// --- 1: API send rate against msgcore's own queueing rate ---------------

// One "send-sms" straight to msgcore over the front-end framing, after
// writing the job file as a web front end does. True when msgcore answered.
bool direct_send(int fd, int serial) {
  smsgw::link::SubmittedJob job{"ops", 0, "bench", "5550" + std::to_string(serial) + "^|^", "",
                                ""};
  std::string path = "/tmp/bench" + std::to_string(serial) + "-0-0-2";
  if (!smsgw::replace_file(path, smsgw::link::build_submitted_job(job))) return false;
  auto framed = smsgw::link::build_request("send-sms " + path);
  if (!smsgw::udp_send_to(fd, smsgw::link::kFrontendPort, framed->header) ||
      !smsgw::udp_send_to(fd, smsgw::link::kFrontendPort, framed->text))
    return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0) return false;
  return smsgw::receive_datagram(fd, 1024).has_value();
}

void send_rates(Scenario& s, int sends) {
  UnitRig rig(s);
  Unit& unit = rig.add_unit();
  rig.boot(unit, UnitOptions{.modems = 0});
  // msgcore's own rate is taken from inside the unit (its front end listens
  // on the unit's loopback): this program again, in the unit's namespaces.
  std::string self = std::filesystem::canonical("/proc/self/exe");
  for (int round = 0; round < 2; ++round) {
    auto start = Clock::now();
    int ok = 0;
    for (int i = 0; i < sends; ++i) {
      std::string q = "/send?user=ops&password=secret&to=5551" + std::to_string(i) + "&text=bench";
      auto reply = smsgw::test::tcp_exchange(unit.address(), 81, http_get(q));
      if (reply && reply->find("\r\n\r\nOK ") != std::string::npos) ++ok;
    }
    double api = seconds_since(start);
    start = Clock::now();
    int code = unit.run(self, {"--direct-sends", std::to_string(sends)}, Millis(300000));
    double direct = seconds_since(start);
    std::printf("send rates, round %d: API %d/%d accepted, %.0f sends/s; msgcore queueing "
                "(a client inside the unit, exit %d) %.0f sends/s; ratio %.2f\n",
                round + 1, ok, sends, ok / api, code, sends / direct, (ok / api) / (sends / direct));
  }
}

// --- 2: a burst on the master alone and on five units --------------------

size_t sent_on(const Unit& unit, int modems) {
  smsgw::modemsim::Client sim(unit.simulator_control());
  size_t n = 0;
  for (int m = 0; m < modems; ++m) n += sim.sent(m).size();
  return n;
}

// Submits the burst to the master's HTTP interface and waits until every
// message has left a modem of one of the units; the seconds it took. Prints
// when the burst was in and, per unit, how many messages it sent and when
// its first and last left (who took the work, and when).
double burst(std::vector<Unit*> units, int jobs, int numbers, int base) {
  struct Seen {
    size_t before = 0, now = 0;
    double first = -1, last = -1;
  };
  std::vector<Seen> seen(units.size());
  size_t before = 0;
  for (size_t u = 0; u < units.size(); ++u) before += seen[u].before = seen[u].now = sent_on(*units[u], 4);
  auto start = Clock::now();
  for (int j = 0; j < jobs; ++j) {
    std::string to;
    for (int n = 0; n < numbers; ++n)
      to += (n ? "," : "") + std::to_string(base + j * 1000 + n);
    auto reply = smsgw::test::tcp_exchange(
        units[0]->address(), 81,
        http_get("/send?user=ops&password=secret&to=" + to + "&text=burst" + std::to_string(j)));
    if (!reply || reply->find("\r\n\r\nOK ") == std::string::npos)
      std::fprintf(stderr, "bench: job %d refused: %s\n", j, reply.value_or("?").c_str());
  }
  double submitted = seconds_since(start);
  size_t expected = before + static_cast<size_t>(jobs * numbers);
  // Until every message has left a modem, or nothing more has left one for
  // five seconds (then the count says how many are missing).
  size_t n = before;
  auto last_change = Clock::now();
  auto end = Clock::now();
  while (n < expected && seconds_since(last_change) < 5) {
    std::this_thread::sleep_for(Millis(50));
    n = 0;
    for (size_t u = 0; u < units.size(); ++u) {
      size_t count = sent_on(*units[u], 4);
      n += count;
      if (count == seen[u].now) continue;
      seen[u].now = count;
      seen[u].last = seconds_since(start);
      if (seen[u].first < 0) seen[u].first = seen[u].last;
      last_change = end = Clock::now();
    }
  }
  if (n < expected)
    std::fprintf(stderr, "bench: %zu of %zu messages left the modems\n", n - before,
                 expected - before);
  std::printf("  burst in after %.2f s;", submitted);
  for (size_t u = 0; u < units.size(); ++u)
    std::printf(" unit %zu: %zu sent, %.2f-%.2f s;", u + 1, seen[u].now - seen[u].before,
                seen[u].first, seen[u].last);
  std::printf("\n");
  return std::chrono::duration<double>(end - start).count();
}

std::string lb_conf(const std::vector<Unit*>& slaves) {
  std::string conf = "master enable\n";
  for (size_t i = 0; i < 4; ++i)
    conf += "slave" + std::to_string(i + 1) +
            (i < slaves.size() ? " enable ops secret " + slaves[i]->address() + " 81\n"
                               : " disable none none 0.0.0.0 2040\n");
  return conf;
}

void five_units(Scenario& s, int jobs, int numbers) {
  UnitRig rig(s);
  std::vector<Unit*> units;
  for (int i = 0; i < 5; ++i) units.push_back(&rig.add_unit());
  for (Unit* u : units) rig.boot(*u, UnitOptions{.modems = 4});
  double alone = burst({units[0]}, jobs, numbers, 100000);
  units[0]->write_file("/var/config/lb_conf", lb_conf({units[1], units[2], units[3], units[4]}));
  units[0]->start("spreadd");
  // Past its first pass (which may pause before it weighs the load at all).
  smsgw::test::wait_for_balancer_passes(s, *units[0]);
  double together = burst(units, jobs, numbers, 500000);
  std::printf("burst of %d jobs x %d numbers: master alone %.2f s, five units %.2f s, "
              "speed-up %.2f\n",
              jobs, numbers, alone, together, alone / together);
}

}  // namespace

// The client inside the unit: sends "send-sms" requests to msgcore.
int direct_sends(int sends) {
  smsgw::UniqueFd fd = smsgw::udp_socket();
  int ok = 0;
  for (int i = 0; i < sends; ++i) ok += direct_send(fd.get(), i) ? 1 : 0;
  return ok == sends ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--direct-sends") return direct_sends(std::atoi(argv[2]));
  if (!smsgw::test::run_in_fresh_namespaces(argc, argv)) return 1;
  int jobs = argc > 1 ? std::atoi(argv[1]) : 20;
  int numbers = argc > 2 ? std::atoi(argv[2]) : 40;
  int sends = argc > 3 ? std::atoi(argv[3]) : 400;
  if (sends > 0) {
    Scenario s{smsgw::test::ScenarioOptions{0.01, false}};
    send_rates(s, sends);
  }
  {
    Scenario s{smsgw::test::ScenarioOptions{0.02, false}};
    five_units(s, jobs, numbers);
  }
  return 0;
}
