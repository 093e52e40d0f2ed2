// pagegen against the real servers: the address-book page at entry 19,991
// of 20,000 beside the page at entry 1 and beside asking msgcore for that
// listing directly (request and reading the listing file); a page of 20
// get tags beside 20 raw confsh round trips plus copying the template.
//
// msgcore and confsh use their real ports, so the program re-runs itself in
// fresh namespaces (tests/support/in_namespaces.h) first.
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

#include "bench/msgcore_book_fixture.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/frontend_framing.h"
#include "web/pagegen/generate.h"
#include "tests/support/in_namespaces.h"

namespace {

namespace fs = std::filesystem;

// Returns before the program is ready to answer; main's probe loop does the waiting. A failed
// execl ends the child with 127 instead of letting it run on as a second copy of the benchmark.
pid_t start_program(const std::string& name) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    std::string program = std::string(SMSGW_BUILD_DIR) + "/bin/" + name;
    ::execl(program.c_str(), name.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Gives the reply with its framing taken off, so callers can compare it with plain text such as
// "20000". A request that cannot be framed, a failed send and five seconds of silence all give an
// empty optional.
std::optional<std::string> msgcore_round_trip(int fd, std::string_view text) {
  auto framed = smsgw::link::build_request(text);
  if (!framed || !smsgw::udp_send_to(fd, smsgw::link::kFrontendPort, framed->header) ||
      !smsgw::udp_send_to(fd, smsgw::link::kFrontendPort, framed->text))
    return std::nullopt;
  if (!smsgw::wait_readable(fd, smsgw::seconds(5))) return std::nullopt;
  auto reply = smsgw::receive_datagram(fd, 1024);
  if (!reply) return std::nullopt;
  return smsgw::link::parse_reply(reply->bytes);
}

// Requests to confsh are a single datagram of exactly 1024 bytes, padded with zeros: "get
// spanned-sms" is 15 characters and 1009 zeros. The reply is cut at its first zero byte, or kept
// whole when it has none.
std::optional<std::string> confsh_round_trip(int fd, std::string_view text) {
  std::string d(text);
  d.resize(1024, '\0');
  if (!smsgw::udp_send_to(fd, 32000, d) || !smsgw::wait_readable(fd, smsgw::seconds(5))) return std::nullopt;
  auto reply = smsgw::receive_datagram(fd, 1024);
  if (!reply) return std::nullopt;
  return reply->bytes.substr(0, reply->bytes.find('\0'));
}

// A file that cannot be opened reads as an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kGetTags = "/var/xscale/bench_get_tags.html";

void BM_BookPage(benchmark::State& st) {
  std::string start = std::to_string(st.range(0));
  size_t bytes = 0;
  for (auto _ : st) {
    std::string page = pagegen::generate_page("/var/xscale/smsPhone.html", {"[null]", start, "5"});
    // Reported as a counter so the pages at entries 1 and 19,991 can be compared in size as well
    // as time; the last iteration's value stands.
    bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  st.counters["page_bytes"] = static_cast<double>(bytes);
}

// The page's own work: the same page with the listing already written and
// a server stand-in that names it at once.
class ListingNamed : public pagegen::Servers {
 public:
  // Only names the file, so the listing must already be there from an earlier request. main
  // registers this benchmark straight after BM_BookPage, whose last argument is the same entry
  // 19,991.
  std::string msgcore(std::string_view) override { return "/var/run/RESPONSE_FILE"; }
  std::string confsh(std::string_view) override { return ""; }
  std::optional<std::string> store_display(pagegen::Store, std::string_view) override { return std::nullopt; }
  void refresh_driver(pid_t, int) override {}
  std::string send_request(std::string_view, int) override { return ""; }
};

void BM_BookPageWithoutServer(benchmark::State& st) {
  ListingNamed servers;
  for (auto _ : st) {
    std::string page = pagegen::generate_page("/var/xscale/smsPhone.html", {"[null]", "19991", "5"}, &servers);
    benchmark::DoNotOptimize(page);
  }
}

void BM_MsgcoreDirect(benchmark::State& st) {
  smsgw::UniqueFd fd = smsgw::udp_bind(0, "0.0.0.0");
  // For argument 19991 this is "get-sms phone_book 19991^|^".
  std::string request = "get-sms phone_book " + std::to_string(st.range(0)) + "^|^";
  for (auto _ : st) {
    auto reply = msgcore_round_trip(fd.get(), request);
    if (!reply) st.SkipWithError("no reply");
    // The reply is the listing's path as the unit sees it; root_path turns it into the path under
    // the temporary root.
    std::string listing = read_all(smsgw::root_path(*reply));
    benchmark::DoNotOptimize(listing);
  }
}

void BM_GetTagsPage(benchmark::State& st) {
  for (auto _ : st) {
    std::string page = pagegen::generate_page(kGetTags, {});
    benchmark::DoNotOptimize(page);
  }
}

void BM_RawConfshAndCopy(benchmark::State& st) {
  smsgw::UniqueFd fd = smsgw::udp_socket();
  for (auto _ : st) {
    std::string copy = read_all(smsgw::root_path(kGetTags));
    // The count has to match the number of tags main writes into the kGetTags page, or the two
    // benchmarks no longer compare the same work.
    for (int i = 0; i < 20; ++i)
      if (!confsh_round_trip(fd.get(), "get spanned-sms")) st.SkipWithError("no reply");
    benchmark::DoNotOptimize(copy);
  }
}

void write(const std::string& root, const std::string& path, const std::string& bytes) {
  // root and path are joined as strings because path starts with "/", and the "/" operator of
  // std::filesystem would then discard root.
  fs::create_directories(fs::path(root + path).parent_path());
  std::ofstream(root + path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (!smsgw::test::run_in_fresh_namespaces(argc, argv)) return 1;
  std::string root = msgcore_bench::make_root();
  std::string source = SMSGW_SOURCE_DIR;
  fs::copy(source + "/platform/factory/overlay", root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(source + "/confsh/overlay", root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::create_directories(root + "/var/xscale");
  // Copied without overwrite_existing, so a file that an earlier overlay already put there makes
  // fs::copy throw.
  fs::copy(source + "/web/overlay/var/xscale", root + "/var/xscale", fs::copy_options::recursive);
  write(root, "/var/run/model-no", "MX-4GSM\n");
  write(root, "/var/run/tmp_ses_file", "RADDR=127.0.0.1\nusername=admin\n");
  // The same id stands first in QUERY_STRING below; the two must change together.
  write(root, "/var/run/user_id", "id=3101\n");
  std::string tags = "<!DOCTYPE html>\n<html><body>\n";
  // Each of the 20 paragraphs holds one tag, for example "<p>setting 0: ~get spanned-sms~</p>".
  for (int i = 0; i < 20; ++i) tags += "<p>setting " + std::to_string(i) + ": ~get spanned-sms~</p>\n";
  write(root, kGetTags, tags + "</body></html>\n");
  std::string fifo = root + "/var/run/LD_FIFO";
  ::mkfifo(fifo.c_str(), 0666);
  // Holds the FIFO's read end open for the whole run, so that a non-blocking open for writing
  // succeeds though nobody reads the lines.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  (void)reader;
  msgcore_bench::write_book_files(20000);
  // The unit's system logger, as a process that takes every line: the
  // requests' debug lines go there as on the unit.
  pid_t logger = ::fork();
  if (logger == 0) {
    // The parent waits for this socket to appear before it starts the servers, so their first log
    // lines already have a receiver. The loop has no exit; stop() ends it by signal.
    smsgw::UniqueFd log = smsgw::unix_dgram_bind("/dev/log");
    for (;;) (void)smsgw::receive_datagram(log.get(), 65536);
  }
  while (!fs::exists(root + "/dev/log")) ::usleep(1000);
  pid_t msgcore = start_program("msgcore");
  pid_t confsh = start_program("confsh");
  smsgw::UniqueFd probe = smsgw::udp_bind(0, "0.0.0.0");
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    // A timeout becomes "" and compares unequal. Asking for exactly 20000 makes sure msgcore
    // serves the whole book before anything is timed, and confsh is asked only once that holds.
    up = msgcore_round_trip(probe.get(), "get-sms total-entries phone_book^|^").value_or("") == "20000" &&
         confsh_round_trip(probe.get(), "get spanned-sms").has_value();
    // Over 400 tries these pauses add up to 20 seconds, besides the up to five seconds each
    // unanswered request waits.
    if (!up) ::usleep(50000);
  }
  if (!up) {
    std::fputs("pagegen_bench: msgcore or confsh did not come up\n", stderr);
    return 1;
  }
  smsgw::set_debug_to_stderr(false);
  // The page gate hands every page its query, the session id first.
  ::setenv("QUERY_STRING", "3101&[null]&1&5", 1);
  // Near and far entries alternate so that a change in load does not fall on one of them alone.
  // Real time counts the work msgcore and confsh do in their own processes.
  benchmark::RegisterBenchmark("BM_BookPage", BM_BookPage)->Arg(1)->Arg(19991)->Arg(1)->Arg(19991)->UseRealTime();
  benchmark::RegisterBenchmark("BM_BookPageWithoutServer", BM_BookPageWithoutServer)->UseRealTime();
  benchmark::RegisterBenchmark("BM_MsgcoreDirect", BM_MsgcoreDirect)->Arg(19991)->Arg(19991)->UseRealTime();
  benchmark::RegisterBenchmark("BM_GetTagsPage", BM_GetTagsPage)->UseRealTime();
  benchmark::RegisterBenchmark("BM_RawConfshAndCopy", BM_RawConfshAndCopy)->UseRealTime();
  // The pair is registered a second time so that the page and its floor are each measured twice,
  // in turn.
  benchmark::RegisterBenchmark("BM_GetTagsPage", BM_GetTagsPage)->UseRealTime();
  benchmark::RegisterBenchmark("BM_RawConfshAndCopy", BM_RawConfshAndCopy)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop(confsh);
  stop(msgcore);
  // The logger goes last, so the servers can still log while they shut down.
  stop(logger);
  fs::remove_all(root);
  return 0;
}
