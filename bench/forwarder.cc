// What the forwarder costs beside the network work itself.
//
// - Push1000/Forwarder vs Push1000/PlainSocket: a forward file of 1,000
//   received messages handed to the forwarder (read, parsed, 500 batches
//   built, each pushed on its own connection to a local HTTP server that
//   answers 200, logged and confirmed), vs a minimal client that sends the
//   same 500 requests over plain blocking sockets to the same server.
//   Push1000/Ratio times both in the same loop and reports
//   forwarder/plain. Goal: within 1.5x.
// - Memory/TenThousandMessages: resident memory after 1,000 messages and
//   again after 10,000 more. Goal: growth within 256 KiB.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/syslog_sink.h"
#include "common-quillon/link/forward_file.h"
#include "common-quillon/link/forwarder_socket.h"
#include "common-quillon/root_path.h"
#include "forwarder/forwarder.h"
#include "forwarder/push_format.h"

namespace {

namespace fs = std::filesystem;
namespace link = smsgw::link;
using Clock = std::chrono::steady_clock;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// An HTTP server on 127.0.0.1 that reads each request to its end and
// answers 200, one connection at a time, until the process ends.
class LocalHttpServer {
 public:
  LocalHttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback(0);  // a port of the system's choice
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd_, 64);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    std::thread([fd = fd_] { serve(fd); }).detach();
  }
  int port() const { return port_; }

 private:
  static void serve(int listener) {
    static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    std::string got;
    char buf[16384];
    for (;;) {
      int c = ::accept(listener, nullptr, nullptr);
      if (c < 0) continue;
      got.clear();
      size_t want = std::string::npos;
      while (got.size() < want) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        size_t head = got.find("\r\n\r\n");
        if (want == std::string::npos && head != std::string::npos) {
          size_t at = got.find("Content-Length: ");
          want = head + 4 + (at < head ? std::stoul(got.substr(at + 16)) : 0);
        }
      }
      (void)!::write(c, kReply, sizeof kReply - 1);
      ::close(c);
    }
  }
  int fd_;
  int port_ = 0;
};

LocalHttpServer& server() {
  static LocalHttpServer s;
  return s;
}

// A scratch appliance root for the forwarder's files.
class BenchRoot {
 public:
  BenchRoot() {
    char dir[] = "/var/tmp/forwarder-bench-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    root_ = dir;
    for (const char* d : {"/var/run", "/var/Inbox", "/dev"}) fs::create_directories(root_ + d);
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    smsgw::reload_root_for_tests();
    smsgw::set_debug_to_stderr(false);
    // The system logger and inboxd, as the unit has them: sockets that take
    // every line and confirmation.
    for (const char* p : {"/dev/log", link::kForwarderRequestSocketPath})
      drains_.push_back(smsgw::unix_dgram_bind(p));
    for (auto& d : drains_) std::thread([fd = d.get()] { drain(fd); }).detach();
  }
  ~BenchRoot() {
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
    fs::remove_all(root_);
  }
  std::string path(const std::string& p) const { return root_ + p; }

 private:
  static void drain(int fd) {
    char buf[65536];
    while (::recv(fd, buf, sizeof buf, 0) >= 0 || errno == EINTR) {
    }
  }
  std::string root_;
  std::vector<smsgw::UniqueFd> drains_;
};

// "Connection is okay." goes to standard output on every push: away from
// the report while the loop runs.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(1)) {
    std::fflush(stdout);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

std::string record_text(int i) {
  return link::build_forward_record_text(1 + i % 4, "NA", "+49170" + std::to_string(1000000 + i),
                                         "26/12/21", "10:00:01",
                                         "Message number " + std::to_string(i) + " <ok> & done");
}

std::string forward_file(int messages) {
  std::string bytes;
  for (int i = 0; i < messages; ++i) bytes += link::build_forward_file_record(record_text(i));
  return bytes;
}

forwarder::Settings settings() {
  forwarder::Settings s;
  s.enabled = true;
  s.server.hostname = "127.0.0.1";
  s.server.port = std::to_string(server().port());
  s.server.default_page = "sms.cgi";
  return s;
}

// The requests the forwarder sends for the file, built as it builds them.
std::vector<std::string> same_requests(int messages) {
  std::vector<std::string> out;
  forwarder::ServerAddress address{"127.0.0.1", server().port(), "sms.cgi"};
  for (int i = 0; i < messages; i += 2) {
    forwarder::Batch batch({});
    for (int j = i; j < i + 2 && j < messages; ++j) {
      auto r = link::parse_forward_record(record_text(j));
      batch.add(forwarder::fill_header_message_details(*r));
    }
    out.push_back(forwarder::build_http_request(address, batch.http_body()));
  }
  return out;
}

void plain_push(const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(static_cast<uint16_t>(server().port()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  (void)!::write(fd, request.data(), request.size());
  std::string got;
  char buf[512];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
}

constexpr int kMessages = 1000;

// The forwarder in a root of its own, bound to its socket, pushing to the
// local server; and the forward file of kMessages messages it is handed.
struct BoundForwarder {
  BoundForwarder() {
    std::string error;
    if (!f.bind_socket(&error)) std::abort();
  }
  // One forward file through the forwarder, as inboxd's notice starts it.
  void push() {
    std::ofstream(root.path(link::kForwardFilePath), std::ios::binary) << file;
    f.on_datagram(link::build_forward_notice(link::kForwardFilePath));
  }

  BenchRoot root;
  forwarder::Forwarder f{settings()};
  std::string file = forward_file(kMessages);
};

void BM_Push1000_Forwarder(benchmark::State& state) {
  BoundForwarder forwarder;
  QuietStdout quiet;
  for (auto _ : state) forwarder.push();
  state.counters["messages/s"] =
      benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Push1000_PlainSocket(benchmark::State& state) {
  std::vector<std::string> requests = same_requests(kMessages);
  for (auto _ : state)
    for (const auto& r : requests) plain_push(r);
  state.counters["messages/s"] =
      benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Push1000_Ratio(benchmark::State& state) {
  BoundForwarder forwarder;
  std::vector<std::string> requests = same_requests(kMessages);
  QuietStdout quiet;
  Clock::duration ours{}, plain{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    forwarder.push();
    auto t1 = Clock::now();
    for (const auto& r : requests) plain_push(r);
    auto t2 = Clock::now();
    ours += t1 - t0;
    plain += t2 - t1;
  }
  state.counters["forwarder/plain"] =
      std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(plain).count();
}

void BM_Memory_TenThousandMessages(benchmark::State& state) {
  BoundForwarder forwarder;
  QuietStdout quiet;
  long growth = 0;
  for (auto _ : state) {
    forwarder.push();  // warm-up
    long before = bench_stats::resident_kib();
    for (int i = 0; i < 10; ++i) forwarder.push();
    growth = bench_stats::resident_kib() - before;
  }
  state.counters["rss_growth_KiB"] = static_cast<double>(growth);
}

BENCHMARK(BM_Push1000_Forwarder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Push1000_PlainSocket)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Push1000_Ratio)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Memory_TenThousandMessages)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
