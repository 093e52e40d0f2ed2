// How fast the modem simulator answers, and that it sleeps when idle: the
// drivers' throughput figures are measured against it, so its own share
// must stay small.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/process_stats.h"
#include "platform/modemsim/modem.h"
#include "platform/modemsim/modemsim_client.h"
#include "platform/modemsim/simulator_process.h"
#include "common-quillon/root_path.h"

namespace fs = std::filesystem;
using namespace smsgw::modemsim;

namespace {

// A quiet modemsim on a root of its own, ready for the benchmark.
struct SimProcess : SimulatorProcess {
  explicit SimProcess(std::vector<std::string> args)
      : SimulatorProcess(MODEMSIM_BIN, std::move(args), true) {
    // Holds the constructor until the simulator reports ready, so a benchmark can open its devices
    // straight away.
    Client().wait_ready();
  }
};

void BM_AnswerInProcess(benchmark::State& state) {
  Modem modem(default_profile(), true);
  auto now = Clock::now();
  modem.power_up(now);
  // Time is an argument here, so five seconds of start-up pass without sleeping.
  now += std::chrono::seconds(5);
  modem.tick(now);
  modem.feed("ATE0\r", now);
  modem.take_output();
  for (auto _ : state) {
    modem.feed("AT+CSQ\r", now);
    // Taking the output on each pass keeps answers from piling up in the modem across iterations.
    benchmark::DoNotOptimize(modem.take_output());
  }
}
BENCHMARK(BM_AnswerInProcess);

void BM_RoundTripOverPty(benchmark::State& state) {
  ::setenv("SMSGW_TIME_SCALE", "0.01", 1);
  SimProcess sim({"/dev/ttyMU1a"});
  int fd = ::open((sim.root() / "dev/ttyMU1a").c_str(), O_RDWR | O_NOCTTY);
  // Raw mode matters: the default line discipline could turn the carriage return of "OK\r\n" into
  // a newline, and the search for it would then fail.
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  // Past the boot indications, then echo off.
  while (Client().status_field(0, "state") != "command")
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::tcflush(fd, TCIFLUSH);
  // Sends a command and gathers reads until the expected text appears, since an answer may arrive
  // in pieces. The 5000 ms limit applies to each wait, not to the whole exchange.
  auto exchange = [fd](std::string_view command, std::string_view until) {
    [[maybe_unused]] ssize_t w = ::write(fd, command.data(), command.size());
    std::string got;
    char buffer[512];
    while (got.find(until) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      got.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };
  exchange("ATE0\r", "OK\r\n");
  for (auto _ : state)
    if (!exchange("AT\r", "OK\r\n")) state.SkipWithError("no answer");
  ::close(fd);
}
// Real time, because this thread sleeps in poll while the other process works, and its own CPU
// time would leave that out.
BENCHMARK(BM_RoundTripOverPty)->UseRealTime();

void BM_IdleEightModems(benchmark::State& state) {
  SimProcess sim({"--modems", "8"});
  for (auto _ : state) {
    double before = bench_stats::cpu_seconds(sim.pid());
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Measured rather than taken as 3, as a sleep may overrun. For example, 0.03 CPU seconds over
    // 3 seconds gives 1 percent of one core.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double used = bench_stats::cpu_seconds(sim.pid()) - before;
    state.counters["cpu_percent"] = 100.0 * used / seconds;
  }
}
// One pass is enough: each would take three seconds and overwrite the counter.
BENCHMARK(BM_IdleEightModems)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
