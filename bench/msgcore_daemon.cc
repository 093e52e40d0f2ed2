// msgcore as a whole process: resident memory of an empty daemon and of
// one holding 20,000 entries with 50 groups, and request round trips of
// "get-sms total-entries phone_book^|^" over loopback against a minimal
// echo server that speaks the same two-datagram framing.
//
// The daemon uses its real ports, so the program re-runs itself in fresh
// namespaces (tests/support/in_namespaces.h) first.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_stats.h"
#include "common-quillon/datagram.h"
#include "common-quillon/link/frontend_framing.h"
#include "bench/msgcore_book_fixture.h"
#include "tests/support/in_namespaces.h"

namespace {

// Differs from the front-end port because msgcore and the echo server run side by side while
// BM_RoundTrip switches between them.
constexpr uint16_t kEchoPort = 20299;

// Returns as soon as the child is forked, before msgcore can answer, so main follows each call
// with wait_ready. The child's output goes to /dev/null to keep it out of the benchmark's report.
pid_t start_daemon() {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    // If execl fails, _exit ends the child at once, so it cannot go on into the parent's benchmark
    // code or flush stdio buffers copied by the fork.
    std::string program = std::string(SMSGW_BUILD_DIR) + "/bin/msgcore";
    ::execl(program.c_str(), "msgcore", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// One framed request and its reply; empty optional on timeout.
std::optional<std::string> round_trip(int fd, uint16_t port, std::string_view text) {
  // The header announces the text's size in bytes, 35 for the request used here, and has to go out
  // first because the receiver reads the text by that length.
  std::string header = smsgw::link::build_length_header(text.size());
  if (!smsgw::udp_send_to(fd, port, header) || !smsgw::udp_send_to(fd, port, text)) return std::nullopt;
  if (!smsgw::wait_readable(fd, smsgw::seconds(2))) return std::nullopt;
  auto reply = smsgw::receive_datagram(fd, 1024);
  if (!reply) return std::nullopt;
  return reply->bytes;
}

// There is no sleep between tries: the two-second wait in round_trip sets the pace when nothing
// answers. Any reply counts as ready, whatever it says.
bool wait_ready(uint16_t port) {
  smsgw::UniqueFd fd = smsgw::udp_socket();
  for (int i = 0; i < 200; ++i)
    if (round_trip(fd.get(), port, "get-sms total-entries phone_book^|^")) return true;
  return false;
}

// Waits for the exit as well as signalling, so a second msgcore can take the same ports and no
// zombie is left.
void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// The echo server: reads a header and the text that follows, answers "0".
pid_t start_echo() {
  pid_t pid = ::fork();
  if (pid == 0) {
    smsgw::UniqueFd fd = smsgw::udp_bind(kEchoPort);
    for (;;) {
      auto header = smsgw::receive_datagram(fd.get(), smsgw::link::kLengthHeaderSize);
      if (!header) continue;
      auto length = smsgw::link::parse_length_header(header->bytes);
      // A datagram that does not parse as a header is dropped and the next one is tried as a
      // header.
      if (!length) continue;
      auto text = smsgw::receive_datagram(fd.get(), *length);
      if (text) (void)smsgw::reply_to(fd.get(), *text, "0");
    }
  }
  return pid;
}

// Filled in by main before the benchmarks run; BM_DaemonResidentMemory only reports them.
long g_rss_empty = 0, g_rss_full = 0;

void BM_DaemonResidentMemory(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(g_rss_full);
  st.counters["rss_empty_KiB"] = static_cast<double>(g_rss_empty);
  st.counters["rss_20000_KiB"] = static_cast<double>(g_rss_full);
  st.counters["delta_KiB"] = static_cast<double>(g_rss_full - g_rss_empty);
}

void BM_RoundTrip(benchmark::State& st) {
  uint16_t port = st.range(0) ? smsgw::link::kFrontendPort : kEchoPort;
  smsgw::UniqueFd fd = smsgw::udp_socket();
  // A failed trip is counted and the loop goes on, so its timeout stays in the measured time; a
  // nonzero count means the rate is distorted.
  size_t failures = 0;
  for (auto _ : st)
    if (!round_trip(fd.get(), port, "get-sms total-entries phone_book^|^")) ++failures;
  st.SetLabel(st.range(0) ? "msgcore" : "echo");
  st.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["failures"] = static_cast<double>(failures);
}

}  // namespace

int main(int argc, char** argv) {
  if (!smsgw::test::run_in_fresh_namespaces(argc, argv)) return 1;
  std::string root = msgcore_bench::make_root();
  std::string fifo = root + "/var/run/LD_FIFO";
  ::mkfifo(fifo.c_str(), 0666);
  // Opening the read end with O_NONBLOCK returns without waiting for a writer. It stays open until
  // the program ends, so a writer's non-blocking open finds a reader instead of failing with
  // ENXIO.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  (void)reader;

  pid_t daemon = start_daemon();
  if (!wait_ready(smsgw::link::kFrontendPort)) return 1;
  g_rss_empty = bench_stats::resident_kib(daemon);
  stop(daemon);
  // The full figure comes from a new process started after the book is written, so nothing the
  // empty daemon allocated is part of it.
  msgcore_bench::write_book_files(20000);
  daemon = start_daemon();
  if (!wait_ready(smsgw::link::kFrontendPort)) return 1;
  g_rss_full = bench_stats::resident_kib(daemon);
  pid_t echo = start_echo();
  if (!wait_ready(kEchoPort)) return 1;

  benchmark::RegisterBenchmark("BM_DaemonResidentMemory", BM_DaemonResidentMemory)->Iterations(1);
  // Echo (0) and msgcore (1) alternate twice so that drift in the machine's load shows up. Real
  // time is used because the server's share of a trip is spent in another process.
  benchmark::RegisterBenchmark("BM_RoundTrip", BM_RoundTrip)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->MinTime(1.0)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop(echo);
  stop(daemon);
  std::filesystem::remove_all(root);
  return 0;
}
