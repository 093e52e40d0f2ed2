// The modem driver's own cost, measured on whole processes: modemd on the
// modem simulator, with this program in the place of msgcore and the job
// dispatcher.
//  - PerMessage: a job of single-part messages on a modem that answers at
//    once, against the pauses the dialogue itself takes per message (four
//    one-second pauses: after the command, before reading the prompt's
//    chunk, after the text, before reading the result).
//  - EightDrivers: eight drivers each sending a job at once, against one.
//  - Idle: the CPU an idle driver uses, as a share of one core.
// Times run at a small time scale; every pause is scaled alike, so the
// ratios hold at scale 1 (the idle loop turns more often at a small scale,
// so its share is an upper bound).
#include <signal.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bench/process_stats.h"
#include "tests/support/harness.h"
#include "common-quillon/link/command_port.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/link/pid_file.h"
#include "common-quillon/link/shared_memory.h"
#include "platform/modemsim/modemsim_client.h"
#include "common-quillon/parsing.h"

namespace {

using smsgw::test::Scenario;
using Clock = std::chrono::steady_clock;

constexpr double kScale = 0.05;
constexpr double kPausesPerMessage = 4.0;  // nominal seconds

// A unit with count modems, each with its simulator modem and driver, all
// free and idle.
class Unit {
 public:
  explicit Unit(int count, double scale = kScale) : s_(smsgw::test::ScenarioOptions{scale, false}) {
    s_.write_file("/var/run/model-no", count == 1 ? "MX-1GSM\n" : "MX-8GSM\n");
    smsgw::link::create_pid_file();
    s_.make_fifo(smsgw::link::kLdFifoPath);
    ld_ = s_.open_fifo_reader(smsgw::link::kLdFifoPath);
    ld_writer_ = s_.open_fifo_writer(smsgw::link::kLdFifoPath);  // no end-of-file between drivers
    core_ = s_.unix_listen(smsgw::link::kMsgcoreSocketPath);
    states_ = smsgw::link::create_busy_flags(count == 1 ? 1 : 8);
    dispatch_ = smsgw::link::create_dispatcher_encoding();
    s_.start_syslog();
    std::vector<std::string> devices;
    for (int i = 0; i < count; ++i) devices.push_back(modem_device(i, count == 1 ? 1 : 8));
    s_.start("modemsim", devices);
    smsgw::modemsim::Client().wait_ready();
    for (const std::string& d : devices) {
      if (const char* trace = std::getenv("MODEMD_BENCH_STRACE"))
        drivers_.push_back(&s_.start("strace", {"-tt", "-o", trace, "modemd", d}));
      else
        drivers_.push_back(&s_.start("modemd", {d}));
    }
    for (int i = 0; i < count; ++i) expect_prefix("free:");
    // "free" comes in the middle of the start-up dialogue; let the drivers
    // finish it (init list, init strings, sweep, signal) before measuring.
    usleep(static_cast<useconds_t>(3e6 + 60e6 * scale));
  }

  ~Unit() {
    for (auto* d : drivers_) d->stop();
    if (states_) states_->remove();  // the next unit may have another modem count
    if (dispatch_) dispatch_->remove();
  }

  std::string line() { return s_.read_line(ld_.get(), std::chrono::seconds(120)).value_or(""); }
  void expect_prefix(const std::string& prefix) {
    std::string l = line();
    if (l.rfind(prefix, 0) != 0) {
      std::fprintf(stderr, "unexpected LD line [%s]\n", l.c_str());
      std::abort();
    }
  }

  // Hands modem i a job of n single-part messages.
  void send_job(int modem, int n, int serial) {
    smsgw::link::JobFile job;
    job.text = "Benchmark message";
    for (int k = 0; k < n; ++k) job.numbers.push_back("555" + std::to_string(1000 + k));
    job.count = n;
    std::string path = "/tmp/bench" + std::to_string(serial) + "x" + std::to_string(modem) + "-1-2";
    s_.write_file(path, *smsgw::link::encode_job_file(job));
    s_.udp_send(*smsgw::link::command_port(modem), path);
  }

  smsgw::test::Process& driver(int i) { return *drivers_[i]; }

 private:
  using Process = smsgw::test::Process;
  Scenario s_;
  smsgw::UniqueFd ld_, ld_writer_, core_;
  std::optional<smsgw::link::SharedMemory> states_, dispatch_;
  std::vector<Process*> drivers_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PerMessage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Unit unit(1);
  int serial = 0;
  double total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    unit.send_job(0, n, serial++);
    unit.expect_prefix("Msg_Modem:0:1:");
    double elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    total += elapsed;
  }
  double per_message = total / static_cast<double>(state.iterations() * n);
  double pauses = kPausesPerMessage * kScale;
  state.counters["s_per_msg"] = per_message;
  state.counters["pauses_s"] = pauses;
  state.counters["overhead_pct"] = (per_message / pauses - 1.0) * 100.0;
}
BENCHMARK(BM_PerMessage)->Arg(20)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

double job_seconds(Unit& unit, int modems, int n, int serial) {
  auto start = Clock::now();
  for (int i = 0; i < modems; ++i) unit.send_job(i, n, serial);
  for (int i = 0; i < modems; ++i) unit.expect_prefix("Msg_Modem:");
  return seconds_since(start);
}

void BM_EightDrivers(benchmark::State& state) {
  const int n = 10;
  Unit unit(8);
  double one = 0, eight = 0;
  int serial = 0;
  for (auto _ : state) {
    one = job_seconds(unit, 1, n, serial++);
    eight = job_seconds(unit, 8, n, serial++);
    state.SetIterationTime(eight);
  }
  state.counters["one_driver_msg_per_s"] = n / one;
  state.counters["eight_drivers_msg_per_s"] = 8 * n / eight;
  state.counters["speedup"] = (8 * n / eight) / (n / one);
}
BENCHMARK(BM_EightDrivers)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Idle(benchmark::State& state) {
  const double scale = 0.2;
  Unit unit(1, scale);
  double share = 0;
  for (auto _ : state) {
    double before = bench_stats::cpu_seconds(unit.driver(0).pid());
    auto start = Clock::now();
    usleep(10 * 1000 * 1000);
    double wall = seconds_since(start);
    share = (bench_stats::cpu_seconds(unit.driver(0).pid()) - before) / wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_pct_of_core"] = share * 100.0;
  state.counters["time_scale"] = scale;
}
BENCHMARK(BM_Idle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The drivers need the real ports and keys: run inside fresh namespaces.
  if (!std::getenv("MODEMD_BENCH_INSIDE")) {
    setenv("MODEMD_BENCH_INSIDE", "1", 1);
    std::vector<char*> args{const_cast<char*>(SMSGW_NAMESPACE_WRAPPER)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(SMSGW_NAMESPACE_WRAPPER, args.data());
    std::perror("modemd_bench: namespace wrapper");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
