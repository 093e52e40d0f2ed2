// Round trips of one client over loopback with 1024-byte datagrams: the
// configuration manager's request loop answering a get (grammar match,
// handler, file read) against a minimal echo server, in the same run. Both
// servers run in threads of this process on ports of their own, so the
// benchmark never meets a confsh already bound to 32000.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common-quillon/datagram.h"
#include "confsh/handler_table.h"
#include "common-quillon/root_path.h"
#include "confsh/server.h"

namespace {

uint16_t bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// A scratch root with the shipped grammar and one setting to read.
struct ConfshServer {
  std::string root;
  uint16_t port = 0;

  ConfshServer() {
    char templ[] = "/tmp/confsh-bench-XXXXXX";
    root = ::mkdtemp(templ);
    std::filesystem::create_directories(root + "/var/config");
    std::ofstream(root + "/var/config/mung.conf") << "mung_incoming_sms_plus=43\nmung_outgoing_sms_plus=43\n";
    // Settings on a unit are old; reads of a file changed within the last
    // two seconds are never cached, so let this one settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ::setenv("SMSGW_ROOT", root.c_str(), 1);
    smsgw::reload_root_for_tests();
    std::ifstream in(CONFSH_GRAMMAR_FILE);
    std::stringstream ss;
    ss << in.rdbuf();
    smsgw::UniqueFd fd = smsgw::udp_bind(0);
    port = bound_port(fd.get());
    std::thread([text = ss.str(), fd = std::move(fd)]() mutable {
      confsh::Grammar grammar = confsh::Grammar::parse(text, confsh::handler_table());
      confsh::Context ctx;
      confsh::run_server(ctx, grammar, fd.get());
    }).detach();
  }
};

struct EchoServer {
  uint16_t port = 0;
  EchoServer() {
    smsgw::UniqueFd fd = smsgw::udp_bind(0);
    port = bound_port(fd.get());
    std::thread([fd = std::move(fd)] {
      for (;;) {
        auto d = smsgw::receive_datagram(fd.get(), 1024);
        if (d) smsgw::reply_to(fd.get(), *d, d->bytes);
      }
    }).detach();
  }
};

// One server of each kind for the whole run (confsh is single-threaded).
ConfshServer& confsh_server() {
  static ConfshServer server;
  return server;
}

EchoServer& echo_server() {
  static EchoServer server;
  return server;
}

void round_trips(benchmark::State& state, uint16_t port, const std::string& text) {
  std::string request = text;
  request.resize(1024, '\0');
  smsgw::UniqueFd fd = smsgw::udp_socket();
  char reply[1024];
  for (auto _ : state) {
    smsgw::udp_send_to(fd.get(), port, request);
    ssize_t n = ::recv(fd.get(), reply, sizeof reply, 0);
    if (n != 1024) state.SkipWithError("short reply");
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}

// One echo and one confsh round trip per iteration, so that the load of the
// machine weighs on both alike; "ratio" is confsh's round trips per second
// as a share of the echo server's.
void BM_Interleaved(benchmark::State& state) {
  uint16_t confsh_port = confsh_server().port, echo_port = echo_server().port;
  std::string request = "get mung-iplus";
  request.resize(1024, '\0');
  smsgw::UniqueFd fd = smsgw::udp_socket();
  char reply[1024];
  using Clock = std::chrono::steady_clock;
  Clock::duration echo{}, confsh{};
  auto trip = [&](uint16_t port, Clock::duration& total) {
    auto t0 = Clock::now();
    smsgw::udp_send_to(fd.get(), port, request);
    if (::recv(fd.get(), reply, sizeof reply, 0) != 1024) state.SkipWithError("short reply");
    total += Clock::now() - t0;
  };
  for (auto _ : state) {
    trip(echo_port, echo);
    trip(confsh_port, confsh);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["echo_rtt_us"] = std::chrono::duration<double, std::micro>(echo).count() / n;
  state.counters["confsh_rtt_us"] = std::chrono::duration<double, std::micro>(confsh).count() / n;
  state.counters["ratio"] = std::chrono::duration<double>(echo).count() / std::chrono::duration<double>(confsh).count();
}

void BM_ConfshGet(benchmark::State& state) {
  round_trips(state, confsh_server().port, "get mung-iplus");
}

void BM_UdpEcho(benchmark::State& state) {
  round_trips(state, echo_server().port, "get mung-iplus");
}

}  // namespace

BENCHMARK(BM_UdpEcho)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ConfshGet)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Interleaved)->MinTime(3.0)->UseRealTime();

BENCHMARK_MAIN();
