// What a send queued while a job is outstanding costs, measured from outside
// against its floor, in the same run on the same file system:
//
//  - a real msgcore (fresh namespaces, a scenario root) whose first job was
//    announced and not yet taken, so that every further "send-sms" is
//    queued: a client writes the job file as the web side does, sends the
//    request and waits for msgcore's "OK";
//  - a plain client doing durable SQLite inserts of a similar row
//    (write-ahead log, synchronous=FULL, one transaction per insert) into a
//    database beside PendingJobs.db, on the disk;
//  - for scale, the same insert done by a minimal server of its own per
//    framed request: what any queue in another process costs at least;
//  - and the plain client's insert again, each after a pause of
//    kPauseBeforeInsert (not counted): a server's insert follows a sleep
//    in its wait for the request, and on a virtual machine the same flush
//    costs more after the processor was idle than back to back.
//
// The root is laid out as the unit's: /tmp, /var/tmp and /var/run in memory,
// /var/Jobs on the disk; --all-on-disk keeps every directory on the disk
// (then the web side's job file, made and removed on the disk, is a good
// part of a send). The three alternate in chunks of 20, so that a change
// of the machine's load slows them alike, and the ratio of their costs (a
// queued send's time over an insert's) is taken for each pair of chunks.
// Each round prints the rates, the client's time for writing the job file
// and the round's median ratio; the last lines give the medians and the
// processor time msgcore and the minimal server spent per request. The daemon
// needs its real ports, so the program re-runs itself in fresh namespaces
// (tests/support/in_namespaces.sh) first.
//
// Arguments: [--all-on-disk] [rounds (5)] [sends per round (1000)]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_stats.h"
#include "common-quillon/datagram.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/submitted_job.h"
#include "msgcore/job_queue_store.h"
#include "tests/support/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using smsgw::test::Millis;
using smsgw::test::Scenario;

constexpr int kChunk = 20;
constexpr auto kPauseBeforeInsert = std::chrono::microseconds(300);

std::string job_text(int serial) {
  return smsgw::link::build_submitted_job(
      {"admin", 0, "Queued message " + std::to_string(serial), "5550" + std::to_string(serial) + "^|^", "", ""});
}

// The web side's way of handing msgcore a job file: a plain write, no flush.
bool write_job_file(const std::string& host_path, const std::string& bytes) {
  int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

// One "send-sms PATH" over the front-end framing, header and text in one
// call as the web side sends them; msgcore's reply.
std::optional<std::string> request(int fd, const std::string& text,
                                   uint16_t port = smsgw::link::kFrontendPort) {
  auto framed = smsgw::link::build_request(text);
  if (!framed || !smsgw::udp_send_pair_to(fd, port, framed->header, framed->text))
    return std::nullopt;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) <= 0) return std::nullopt;
  auto reply = smsgw::receive_datagram(fd, 1024);
  if (!reply) return std::nullopt;
  return reply->bytes;
}

// The plain client: durable inserts of a row like the queue's.
class PlainInserts {
 public:
  explicit PlainInserts(const std::string& host_path) {
    if (sqlite3_open(host_path.c_str(), &db_) != SQLITE_OK ||
        sqlite3_exec(db_, msgcore::kPendingJobsPragmas, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, msgcore::kCreateJobTable, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, msgcore::PendingJobsStore::insert_sql(), -1, &insert_, nullptr) !=
            SQLITE_OK)
      std::fprintf(stderr, "bench: plain database: %s\n", sqlite3_errmsg(db_));
  }
  ~PlainInserts() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  bool insert(int serial) {
    std::string header = "send-sms /tmp/plain" + std::to_string(serial) + "-0-0-2";
    std::string data = job_text(serial);
    sqlite3_bind_text(insert_, 1, header.data(), static_cast<int>(header.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert_, 2, 0);
    sqlite3_bind_int(insert_, 3, 2);
    sqlite3_bind_text(insert_, 4, "26/12/21:08:00:00", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert_, 5, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    bool ok = sqlite3_step(insert_) == SQLITE_DONE;
    sqlite3_reset(insert_);
    return ok;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

constexpr uint16_t kMinimalServerPort = 20299;

// The floor of any queue in a process of its own: a server that takes a
// framed request, does the plain client's insert and answers "OK".
pid_t start_minimal_server(const std::string& db) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  PlainInserts plain(db);
  smsgw::UniqueFd fd = smsgw::udp_bind(kMinimalServerPort);
  for (int serial = 0;; ++serial) {
    auto header = smsgw::receive_datagram(fd.get(), smsgw::link::kLengthHeaderSize);
    if (!header) continue;
    auto length = smsgw::link::parse_length_header(header->bytes);
    if (!length) continue;
    auto text = smsgw::receive_datagram(fd.get(), *length);
    if (text && plain.insert(serial)) (void)smsgw::reply_to(fd.get(), *text, "OK");
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The unit keeps /tmp, /var/tmp and /var/run in memory and the job
// database on its disk: the scenario root gets a memory file system on
// those three directories (in the bench's own mount namespace), their
// contents copied over, for its lifetime.
class MemoryDirectories {
 public:
  MemoryDirectories(const Scenario& s, std::vector<std::string> dirs) {
    for (const auto& d : dirs) {
      std::string host = s.path(d), disk = host + ".on-disk";
      std::filesystem::rename(host, disk);
      std::filesystem::create_directory(host);
      if (::mount("tmpfs", host.c_str(), "tmpfs", 0, "mode=1777") != 0) {
        std::perror(("bench: tmpfs on " + host).c_str());
        std::filesystem::remove(host);
        std::filesystem::rename(disk, host);
        continue;
      }
      std::filesystem::copy(disk, host, std::filesystem::copy_options::recursive |
                                            std::filesystem::copy_options::copy_symlinks);
      mounted_.push_back(host);
    }
  }
  ~MemoryDirectories() {
    for (const auto& host : mounted_) {
      ::umount2(host.c_str(), MNT_DETACH);
      std::filesystem::remove(host);
      std::filesystem::rename(host + ".on-disk", host);
    }
  }
  bool all() const { return mounted_.size() == 3; }

 private:
  std::vector<std::string> mounted_;
};

int run(int rounds, int sends, bool all_on_disk) {
  // Real time: msgcore's waits and timers as on the unit.
  Scenario s{smsgw::test::ScenarioOptions{1.0, false}};
  std::optional<MemoryDirectories> memory;
  if (!all_on_disk) {
    memory.emplace(s, std::vector<std::string>{"/tmp", "/var/tmp", "/var/run"});
    if (!memory->all()) return 1;
  }
  std::printf("%s\n", all_on_disk ? "every file on the disk"
                                  : "/tmp, /var/tmp and /var/run in memory, /var/Jobs on the disk");
  for (int i = 0; i < 8; ++i)
    s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings", "status=disable\n");
  s.write_file("/var/run/model-no", "MX-4GSM\n");
  smsgw::UniqueFd outbox = s.unix_listen("/var/run/SQL_SMS");
  s.make_fifo(smsgw::link::kLdFifoPath);
  smsgw::UniqueFd ld = s.open_fifo_reader(smsgw::link::kLdFifoPath);
  auto& core = s.start("msgcore");
  smsgw::UniqueFd fd = smsgw::udp_socket();
  if (!s.wait_until([&] { return request(fd.get(), "get-sms total-entries groups^|^").has_value(); })) {
    std::fprintf(stderr, "bench: msgcore did not answer: %s\n", core.stderr_text().c_str());
    return 1;
  }
  // The outstanding job: announced, never taken, so every later send waits.
  std::string first = "/tmp/benchfirst-0-0-2";
  write_job_file(s.path(first), job_text(0));
  (void)request(fd.get(), "send-sms " + first);
  if (!s.read_line(ld.get())) {
    std::fprintf(stderr, "bench: the first job was not announced\n");
    return 1;
  }

  PlainInserts plain(s.path("/var/Jobs/PlainInserts.db"));
  pid_t minimal = start_minimal_server(s.path("/var/Jobs/MinimalServer.db"));
  if (!s.wait_until([&] { return request(fd.get(), "send-sms /tmp/x", kMinimalServerPort).has_value(); })) {
    std::fprintf(stderr, "bench: the minimal server did not answer\n");
    return 1;
  }
  std::vector<double> send_rates, insert_rates, server_rates, paused_rates, ratios, all_pairs,
      paused_ratios;
  int serial = 1, refused = 0;
  double core_cpu = bench_stats::cpu_seconds(core.pid()), server_cpu = bench_stats::cpu_seconds(minimal);
  for (int round = 0; round < rounds; ++round) {
    Clock::duration queued{}, inserted{}, served{}, writing{}, paused{};
    std::vector<double> pairs, paused_pairs;
    for (int done = 0; done < sends; done += kChunk) {
      auto t0 = Clock::now();
      for (int i = 0; i < kChunk; ++i, ++serial) {
        std::string path = "/tmp/bench" + std::to_string(serial) + "-0-0-2";
        auto w0 = Clock::now();
        bool written = write_job_file(s.path(path), job_text(serial));
        writing += Clock::now() - w0;
        if (!written || request(fd.get(), "send-sms " + path) != "OK") ++refused;
      }
      auto t1 = Clock::now();
      for (int i = 0; i < kChunk; ++i)
        if (!plain.insert(serial - kChunk + i)) ++refused;
      auto t2 = Clock::now();
      for (int i = 0; i < kChunk; ++i)
        if (request(fd.get(), "send-sms /tmp/x", kMinimalServerPort) != "OK") ++refused;
      served += Clock::now() - t2;
      Clock::duration paused_chunk{};
      for (int i = 0; i < kChunk; ++i) {
        std::this_thread::sleep_for(kPauseBeforeInsert);
        auto p0 = Clock::now();
        if (!plain.insert(serial - kChunk + i)) ++refused;
        paused_chunk += Clock::now() - p0;
      }
      paused += paused_chunk;
      queued += t1 - t0;
      inserted += t2 - t1;
      pairs.push_back(seconds(t1 - t0) / seconds(t2 - t1));
      paused_pairs.push_back(seconds(t1 - t0) / seconds(paused_chunk));
    }
    send_rates.push_back(sends / seconds(queued));
    insert_rates.push_back(sends / seconds(inserted));
    server_rates.push_back(sends / seconds(served));
    paused_rates.push_back(sends / seconds(paused));
    ratios.push_back(median(pairs));
    all_pairs.insert(all_pairs.end(), pairs.begin(), pairs.end());
    paused_ratios.insert(paused_ratios.end(), paused_pairs.begin(), paused_pairs.end());
    std::printf("round %d: %.0f queued sends/s (%.0f us of each writing the job file), %.0f durable "
                "inserts/s (%.0f after a pause), %.0f through a minimal server; a send costs %.2f "
                "inserts (%.2f after a pause)\n",
                round + 1, send_rates.back(), seconds(writing) / sends * 1e6, insert_rates.back(),
                paused_rates.back(), server_rates.back(), ratios.back(), median(paused_pairs));
  }
  core_cpu = bench_stats::cpu_seconds(core.pid()) - core_cpu;
  server_cpu = bench_stats::cpu_seconds(minimal) - server_cpu;
  ::kill(minimal, SIGKILL);
  ::waitpid(minimal, nullptr, 0);
  // Every send must have been queued, or the figures mean nothing.
  std::string stats = s.read_file("/var/run/job_stats_file").value_or("?");
  int waiting = std::atoi(stats.c_str());
  std::printf("median of %d rounds of %d: %.0f queued sends/s, %.0f durable inserts/s, %.0f through "
              "a minimal server; a send costs %.2f inserts (%.2f over every pair of chunks; %d "
              "waiting in the queue, %d refused)\n",
              rounds, sends, median(send_rates), median(insert_rates), median(server_rates),
              median(ratios), median(all_pairs), waiting, refused);
  std::printf("inserts after a pause of %lld us: %.0f/s; a send costs %.2f of them\n",
              static_cast<long long>(kPauseBeforeInsert.count()), median(paused_rates),
              median(paused_ratios));
  std::printf("processor time per request: msgcore %.0f us, the minimal server %.0f us\n",
              core_cpu / (rounds * sends) * 1e6, server_cpu / (rounds * sends) * 1e6);
  return refused == 0 && waiting == rounds * sends ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!::getenv("QUEUED_SEND_BENCH_IN_NAMESPACES")) {
    ::setenv("QUEUED_SEND_BENCH_IN_NAMESPACES", "1", 1);
    std::string wrapper = smsgw::test::source_dir() + "/tests/support/in_namespaces.sh";
    std::string self = std::filesystem::canonical("/proc/self/exe");
    std::vector<char*> args{wrapper.data(), self.data()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(wrapper.c_str(), args.data());
    std::perror("in_namespaces.sh");
    return 1;
  }
  bool all_on_disk = argc > 1 && std::string(argv[1]) == "--all-on-disk";
  if (all_on_disk) --argc, ++argv;
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  int sends = argc > 2 ? std::atoi(argv[2]) : 1000;
  if (rounds < 1 || sends < kChunk || sends % kChunk != 0) {
    std::fprintf(stderr, "usage: queued_send_bench [--all-on-disk] [rounds (5)] [sends per round, a multiple of %d (1000)]\n",
                 kChunk);
    return 2;
  }
  return run(rounds, sends, all_on_disk);
}
