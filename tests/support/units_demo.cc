// units_demo: units working together, for the demo. Boots a master (one slow
// modem, so that it falls behind) and N-1 slaves (four modems each) side by
// side in namespaces of their own (units.h), sends a burst to the master's
// HTTP send interface, and shows which unit's modem sent each message, the
// master's status records and outbox, and the balancer's traffic log. Then
// a second burst, during which the master's balancer is killed (SIGKILL)
// while it has a job in hand and started again: its successor finishes that
// job, and every message still goes out once. Last, an integrator's send
// while the master's msgcore is down is refused at once and leaves no job
// file; once msgcore is started again the next one goes out.
//
//   units_demo [--units N]      N from 2 to 5 (default 2)
//
// It needs namespaces: run it through tests/support/in_namespaces.sh.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common-quillon/link/api_status_file.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/sqlite_db.h"
#include "platform/modemsim/modemsim_client.h"
#include "tests/support/units.h"

namespace {

using smsgw::test::count_of;
using smsgw::test::Millis;
using smsgw::test::Scenario;
using smsgw::test::Unit;
using smsgw::test::UnitOptions;
using smsgw::test::UnitRig;
namespace link = smsgw::link;

const char* kStatusTexts[] = {"Done", "Done with error", "In Progress", "Request Received",
                              "Error", "Message ID Not Found", "Distributed to Slave",
                              "Distribution resulted in error", "Distributed to Slaves",
                              "Request Canceled"};

std::string status_text(const Unit& unit, uint32_t id) {
  auto file = unit.read_file(link::kApiStatusPath).value_or("");
  if (file.size() < link::kApiStatusHeaderSize + link::kApiStatusRecordSize) return "?";
  uint32_t first = link::read_int<uint32_t>(file, link::kApiStatusHeaderSize);
  auto offset = link::api_status_record_offset(id, first);
  if (!offset || *offset + link::kApiStatusRecordSize > file.size()) return "?";
  auto r = link::parse_api_status_record(file.substr(*offset, link::kApiStatusRecordSize));
  if (!r) return "?";
  std::string text = r->status >= 0 && r->status <= 9 ? kStatusTexts[r->status] : "?";
  if (r->status == 6) text += " " + std::to_string(r->slave_number) + " [" +
                              link::format_ipv4(r->slave_address) + "(" +
                              std::to_string(r->slave_message_id) + ")]";
  return std::to_string(r->status) + " " + text;
}

// How often each unit's simulated network got each number.
std::map<std::string, int> times_sent(const std::vector<Unit*>& units, const Unit& master) {
  std::map<std::string, int> times;
  for (Unit* u : units) {
    smsgw::modemsim::Client sim(u->simulator_control());
    for (int m = 0; m < (u == &master ? 1 : 4); ++m)
      for (const auto& sent : sim.sent(m)) ++times[sent.to];
  }
  return times;
}

// The second burst: the master's balancer killed while it has a job in hand,
// then started again. True when none was lost (and at most one went twice).
bool burst_with_a_killed_balancer(Scenario& s, const std::vector<Unit*>& units, Unit& master) {
  constexpr int kMessages = 6;
  const std::string taken = "The reply from msgcore: szMsg:";
  size_t before = count_of(master.read_file("/var/log/messages").value_or(""), taken);
  std::printf("  a second burst of %d sends; the master's spreadd is killed (SIGKILL) while it has a job in hand:\n",
              kMessages);
  for (int i = 0; i < kMessages; ++i) {
    std::string reply;
    (void)smsgw::test::http_send(master, "55588" + std::to_string(i), "Again" + std::to_string(i), &reply);
  }
  s.wait_until([&] {
    return count_of(master.read_file("/var/log/messages").value_or(""), taken) > before + 1;
  }, Millis(60000));
  for (pid_t pid : master.pids_of("spreadd")) ::kill(pid, SIGKILL);
  s.wait_until([&] { return master.pids_of("spreadd").empty(); });
  std::string record = master.read_file("/var/run/lb_job_in_hand").value_or("");
  std::printf("    killed; its job in hand, /var/run/lb_job_in_hand, first line: %s\n",
              record.empty() ? "(none)" : record.substr(0, record.find('\n')).c_str());
  master.start("spreadd");
  std::printf("    spreadd started again\n");
  auto all_out = [&] {
    auto times = times_sent(units, master);
    for (int i = 0; i < kMessages; ++i)
      if (!times.count("55588" + std::to_string(i))) return false;
    return true;
  };
  s.wait_until(all_out, Millis(60000));
  auto times = times_sent(units, master);
  bool none_lost = true;
  int twice = 0;
  std::printf("    how often each number went out:");
  for (int i = 0; i < kMessages; ++i) {
    int n = times["55588" + std::to_string(i)];
    none_lost = none_lost && n > 0;
    twice += n > 1;
    std::printf(" 55588%d x%d", i, n);
  }
  std::printf("\n");
  // A slave that took the job just before the kill gets it again from the
  // successor: the one double a kill may cost.
  if (twice) std::printf("    (one went twice: the kill fell after a slave took it, before it was recorded)\n");
  return none_lost && twice <= 1;
}

// An integrator's send while the master's msgcore is down: refused at once,
// no job file left behind; with msgcore started again the next one is taken
// and goes out. True when both held.
bool send_while_msgcore_is_down(Scenario& s, const std::vector<Unit*>& units, Unit& master) {
  std::printf("  the master's msgcore killed (SIGKILL); an integrator sends in the meantime:\n");
  for (pid_t pid : master.pids_of("msgcore")) ::kill(pid, SIGKILL);
  s.wait_until([&] { return master.pids_of("msgcore").empty(); });
  auto api_files = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(master.path("/tmp")))
      n += e.path().filename().string().starts_with("api");
    return n;
  };
  std::string reply;
  auto began = std::chrono::steady_clock::now();
  bool refused = smsgw::test::http_send(master, "555990", "WhileDown", &reply) == 0;
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  size_t at = reply.find("\r\n\r\n");
  std::string body = at == std::string::npos ? reply : reply.substr(at + 4);
  std::printf("    answered in %.2f s: %s", took, body.c_str());
  std::printf("    its job files left in the master's /tmp: %d (no one listened for it)\n", api_files());
  master.start("msgcore");
  uint32_t id = 0;
  s.wait_until([&] { return (id = smsgw::test::http_send(master, "555991", "BackAgain", &reply)) != 0; },
               Millis(30000));
  bool out = id && s.wait_until([&] { return times_sent(units, master).count("555991") > 0; },
                                Millis(60000));
  std::printf("    msgcore started again: the next send got id %u and %s\n", id,
              out ? "went out" : "did NOT go out");
  return refused && api_files() == 0 && out;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 2;
  if (argc == 3 && std::strcmp(argv[1], "--units") == 0) count = std::atoi(argv[2]);
  if ((argc != 1 && argc != 3) || count < 2 || count > 5) {
    std::fputs("usage: units_demo [--units N]   (N from 2 to 5)\n", stderr);
    return 2;
  }
  Scenario s{smsgw::test::ScenarioOptions{0.05, false}};
  UnitRig rig(s);
  std::vector<Unit*> units;
  for (int i = 0; i < count; ++i) units.push_back(&rig.add_unit());
  Unit& master = *units[0];
  std::printf("  booting the master %s (one modem) and %d slave(s)", master.address().c_str(),
              count - 1);
  for (int i = 1; i < count; ++i) std::printf(" %s", units[i]->address().c_str());
  std::printf(" (four modems each), each in namespaces of its own on a bridge\n");
  std::fflush(stdout);
  rig.boot(master, UnitOptions{.modems = 1});
  for (int i = 1; i < count; ++i) rig.boot(*units[i]);
  std::string conf = smsgw::test::lb_conf_for(std::vector<Unit*>(units.begin() + 1, units.end()));
  master.write_file("/var/config/lb_conf", conf);
  std::printf("  the master's /var/config/lb_conf:\n");
  for (size_t at = 0, end; (end = conf.find('\n', at)) != std::string::npos; at = end + 1)
    std::printf("    %s\n", conf.substr(at, end - at).c_str());
  smsgw::modemsim::Client(master.simulator_control()).delay(0, 5000);
  master.start("spreadd");
  smsgw::test::wait_for_balancer_passes(s, master);

  constexpr int kMessages = 8;
  std::map<uint32_t, std::string> ids;
  std::printf("  %d sends to the master: curl 'http://%s:81/send?user=ops&password=secret&to=...&text=...'\n",
              kMessages, master.address().c_str());
  for (int i = 0; i < kMessages; ++i) {
    std::string number = "55577" + std::to_string(i);
    std::string reply;
    if (uint32_t id = smsgw::test::http_send(master, number, "Hello" + std::to_string(i), &reply))
      ids[id] = number;
  }
  std::map<std::string, std::string> sent_by;  // number -> unit
  s.wait_until([&] {
    sent_by.clear();
    for (Unit* u : units) {
      smsgw::modemsim::Client sim(u->simulator_control());
      for (int m = 0; m < (u == &master ? 1 : 4); ++m)
        for (const auto& sent : sim.sent(m))
          sent_by[sent.to] = (u == &master ? "master " : "slave ") + u->address() + " modem " +
                             std::to_string(m);
    }
    return sent_by.size() >= ids.size();
  }, Millis(60000));
  std::this_thread::sleep_for(Millis(1500));  // the last outcome reaches msgcore

  std::printf("  message id, number: sent by; the master's status record\n");
  for (const auto& [id, number] : ids)
    std::printf("    %2u %s: %s; %s\n", id, number.c_str(), sent_by[number].c_str(),
                status_text(master, id).c_str());
  std::printf("  the master's outbox (who handled each):\n");
  smsgw::Database db;
  if (db.open(master.path("/var/Outbox/Outbox.db"), false)) {
    smsgw::Statement rows = db.prepare("select msgid, sms_to, sms_txt, hdled from outbox");
    while (rows && rows.step() == SQLITE_ROW)
      std::printf("    %s %s %s %s\n", rows.column_text(0).c_str(), rows.column_text(1).c_str(),
                  rows.column_text(2).c_str(), rows.column_text(3).c_str());
  }
  std::printf("  the master's /var/tmp/ld_n_job_stats:\n");
  std::string stats = master.read_file("/var/tmp/ld_n_job_stats").value_or("");
  for (size_t at = 0, end; (end = stats.find('\n', at)) != std::string::npos; at = end + 1)
    std::printf("    %s\n", stats.substr(at, end - at).c_str());
  std::printf("  the first lines of the master's /var/log/spreadd_live.log (passwords left out):\n");
  std::string log = master.read_file("/var/log/spreadd_live.log").value_or("");
  int lines = 0;
  for (size_t at = 0, end; lines < 8 && (end = log.find('\n', at)) != std::string::npos;
       at = end + 1, ++lines)
    std::printf("    %s\n", log.substr(at, end - at).c_str());
  bool first_ok = sent_by.size() >= ids.size() && ids.size() == kMessages;
  bool second_ok = burst_with_a_killed_balancer(s, units, master);
  bool third_ok = send_while_msgcore_is_down(s, units, master);
  return first_ok && second_ok && third_ok ? 0 : 1;
}
