// The web side as a whole: a form post through lighttpd (CGI start of
// formcgi, decoding, one request to a stand-in msgcore, the redirect
// document) against the same lighttpd running a minimal C++ CGI that
// answers a fixed redirect; and cli_set_parameter round trips (framed to
// 20205, fixed to 32000) against a minimal UDP exchange of the same bytes
// with the same servers.
//
// The servers use the real ports, so the program re-runs itself in fresh
// namespaces (tests/support/in_namespaces.h) first.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/root_path.h"
#include "tests/support/in_namespaces.h"
#include "tests/support/web_client.h"
#include "web/cgi_common_api.h"

namespace {

constexpr int kId = 3101;
constexpr int kFormPort = 80;
constexpr int kMinimalPort = 81;
const std::string kRequest = "get-sms total-entries phone_book^|^";

std::vector<pid_t> g_children;

pid_t spawn(const std::function<void()>& child) {
  pid_t pid = ::fork();
  if (pid == 0) {
    child();
    ::_exit(0);
  }
  g_children.push_back(pid);
  return pid;
}

// Stand-in msgcore: a header, the text, the reply "SUCCESS".
void framed_server() {
  smsgw::UniqueFd fd = smsgw::udp_bind(web::kMsgcorePort);
  for (;;) {
    auto header = smsgw::receive_datagram(fd.get(), 6);
    if (!header) continue;
    auto length = smsgw::link::parse_length_header(header->bytes);
    if (!length) continue;
    auto text = smsgw::receive_datagram(fd.get(), *length);
    if (text) (void)smsgw::reply_to(fd.get(), *text, "SUCCESS");
  }
}

// The root's system logger, as on the unit: takes the debug lines and
// drops them.
void log_drain(const std::string& root) {
  smsgw::UniqueFd fd = smsgw::unix_dgram_bind("/dev/log");
  (void)root;
  char buffer[4096];
  for (;;) (void)::recv(fd.get(), buffer, sizeof buffer, 0);
}

// Stand-in confsh: 1024 bytes in, 1024 bytes out.
void fixed_server() {
  smsgw::UniqueFd fd = smsgw::udp_bind(web::kConfshPort);
  std::string reply = "SUCCESS";
  reply.resize(1024, '\0');
  for (;;)
    if (auto request = smsgw::receive_datagram(fd.get(), 1024)) (void)smsgw::reply_to(fd.get(), *request, reply);
}

std::string make_root(const std::string& name) {
  std::string root = "/tmp/web-bench-" + name;
  std::filesystem::remove_all(root);
  std::string cmd = std::string(SMSGW_SOURCE_DIR) + "/scripts/make_root.sh " + root + " " + SMSGW_BUILD_DIR +
                    " >/dev/null";
  if (std::system(cmd.c_str()) != 0) std::exit(1);
  return root;
}

void start_boa(const std::string& root, int port) {
  std::string conf = root + "/var/config/boa.conf";
  FILE* f = std::fopen(conf.c_str(), "w");
  std::fprintf(f, "Port %d\n", port);
  std::fclose(f);
  spawn([&] {
    ::setenv("SMSGW_ROOT", root.c_str(), 1);
    std::string boa = root + "/bin/boa";
    ::execl(boa.c_str(), "boa", "--bind", "127.0.0.1", static_cast<char*>(nullptr));
  });
}

bool wait_for_port(int port) {
  for (int i = 0; i < 500; ++i) {
    if (smsgw::test::http_get(port, "/nothere", smsgw::test::Millis(200))) return true;
    ::usleep(10000);
  }
  return false;
}

void BM_FormPost(benchmark::State& st) {
  int port = st.range(0) ? kFormPort : kMinimalPort;
  std::string body = "userid=" + std::to_string(kId) +
                     "&fileName=home.html&command=get-sms+total-entries+phone_book%5E%7C%5E";
  size_t failures = 0;
  for (auto _ : st) {
    auto r = smsgw::test::http_post(port, "/cgi-bin/formcgi", body, smsgw::test::Millis(5000));
    if (!r || r->status != 200 || r->body.find("window.location") == std::string::npos) ++failures;
  }
  st.SetLabel(st.range(0) ? "formcgi" : "minimal CGI");
  st.counters["posts_per_s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["failures"] = static_cast<double>(failures);
}

void BM_CliSetParameter(benchmark::State& st) {
  std::string request = st.range(0) ? kRequest : "get version";
  size_t failures = 0;
  for (auto _ : st)
    if (web::cli_set_parameter(request, kId) != "SUCCESS") ++failures;
  st.SetLabel(st.range(0) ? "framed to 20205" : "fixed to 32000");
  st.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["failures"] = static_cast<double>(failures);
}

// The same datagrams with nothing around them: from a fresh socket per
// exchange as a one-shot client sends them (range 1 = 0), or over one socket
// kept open (range 1 = 1).
void BM_MinimalExchange(benchmark::State& st) {
  bool keep = st.range(1) != 0;
  smsgw::UniqueFd kept = smsgw::udp_socket();
  std::vector<std::string> datagrams;
  uint16_t port;
  if (st.range(0)) {
    datagrams = web::build_framed_request(kRequest);
    port = web::kMsgcorePort;
  } else {
    datagrams = {web::build_fixed_request("get version")};
    port = web::kConfshPort;
  }
  size_t failures = 0;
  for (auto _ : st) {
    smsgw::UniqueFd fresh = keep ? smsgw::UniqueFd() : smsgw::udp_socket();
    int fd = keep ? kept.get() : fresh.get();
    for (const std::string& d : datagrams) (void)smsgw::udp_send_to(fd, port, d);
    if (!smsgw::wait_readable(fd, smsgw::seconds(2)) || !smsgw::receive_datagram(fd, 1024)) ++failures;
  }
  st.SetLabel(std::string(st.range(0) ? "framed to 20205" : "fixed to 32000") +
              (keep ? ", one socket" : ", socket per exchange"));
  st.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["failures"] = static_cast<double>(failures);
}

// The session check alone: what cli_set_parameter adds before it sends.
void BM_CheckUserid(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(web::check_userid(kId));
}

}  // namespace

int main(int argc, char** argv) {
  if (!smsgw::test::run_in_fresh_namespaces(argc, argv)) return 1;
  smsgw::set_debug_to_stderr(false);
  std::string form_root = make_root("form");
  std::string minimal_root = make_root("minimal");
  // The minimal root answers every form post with the fixed redirect.
  std::filesystem::remove(minimal_root + "/bin/formcgi");
  std::filesystem::create_symlink(std::string(SMSGW_BUILD_DIR) + "/bench/web_min_cgi",
                                  minimal_root + "/bin/formcgi");
  std::string session = web::build_sess_record({"127.0.0.1", "admin", kId, 0});
  for (const std::string& root : {form_root, minimal_root}) {
    FILE* f = std::fopen((root + "/var/run/.session_file").c_str(), "w");
    std::fwrite(session.data(), 1, session.size(), f);
    std::fclose(f);
  }
  ::setenv("SMSGW_ROOT", form_root.c_str(), 1);
  smsgw::reload_root_for_tests();
  spawn([&] { log_drain(form_root); });
  spawn(framed_server);
  spawn(fixed_server);
  start_boa(form_root, kFormPort);
  start_boa(minimal_root, kMinimalPort);
  if (!wait_for_port(kFormPort) || !wait_for_port(kMinimalPort)) return 1;

  benchmark::RegisterBenchmark("BM_FormPost", BM_FormPost)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->MinTime(2.0)->UseRealTime();
  benchmark::RegisterBenchmark("BM_MinimalExchange", BM_MinimalExchange)
      ->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->MinTime(1.0)->UseRealTime();
  benchmark::RegisterBenchmark("BM_CheckUserid", BM_CheckUserid);
  benchmark::RegisterBenchmark("BM_CliSetParameter", BM_CliSetParameter)->Arg(1)->Arg(0)->MinTime(1.0)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (pid_t pid : g_children) ::kill(pid, SIGTERM);
  for (pid_t pid : g_children) ::waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(form_root);
  std::filesystem::remove_all(minimal_root);
  return 0;
}
