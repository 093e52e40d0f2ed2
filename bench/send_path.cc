// The send path's costs against their floors:
//  - expanding a send to "__ALL__" of a 20,000-entry book (conversion,
//    expansion, job file, outbox record) against writing the same job file
//    and outbox record with plain writes;
//  - queue-and-take cycles of the pending-job queue against the same
//    insert, select and delete run directly on SQLite, same schema and
//    settings.
// Each runs in its own temporary root.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <random>

#include "bench/msgcore_book_fixture.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "msgcore/job_queue.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/shared_memory.h"
#include "common-quillon/root_path.h"
#include "msgcore/send_expansion.h"
#include "msgcore/send_files.h"
#include "msgcore/send_formats.h"

namespace {

// The expansion runs on a memory file system when there is one (the unit
// keeps /tmp and /var/tmp in memory), so that what is measured is the work
// and not the disk's inode allocator; the queue runs on the disk, where its
// synchronous commits mean something.
using msgcore_bench::BenchRoot;
using msgcore_bench::fill_book;
using msgcore_bench::Medium;

void write_plain(const std::string& host_path, std::string_view bytes) {
  int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
}

// A web send to "__ALL__" of a 20,000-entry book, expanded as msgcore does:
// the book and its groups, and the outbox's socket, which is told the name
// of each outbox record. Made inside a BenchRoot.
struct SendToAll {
  SendToAll() { fill_book(book, 20000); }

  // Writes the web side's job file (not the work measured).
  void submit() const { write_plain(smsgw::root_path(kSubmitted), text); }
  // Converts and expands the job file; a failure ends the benchmark.
  msgcore::ExpandedSend expand(benchmark::State& state) const {
    if (!msgcore::convert_submitted_file(kSubmitted)) state.SkipWithError("conversion failed");
    auto sent = msgcore::expand_send(context, kSubmitted, false, false);
    if (sent.outcome != msgcore::ExpandOutcome::expanded) state.SkipWithError("expansion failed");
    return sent;
  }
  // The outbox record the expansion named to the outbox ("" when none came).
  std::string record_path() const {
    auto add = smsgw::receive_datagram(outbox.get(), 512);
    return add ? add->bytes.substr(4, add->bytes.size() - 5) : "";
  }

  static constexpr const char* kSubmitted = "/tmp/fileBench-0-0-2";
  msgcore::AddressBook book;
  msgcore::Groups groups{book};
  smsgw::UniqueFd outbox = smsgw::unix_dgram_bind("/var/run/SQL_SMS");
  smsgw::UniqueFd sender = smsgw::unix_dgram_socket();
  msgcore::SendContext context{book, groups, sender.get()};
  const std::string text =
      msgcore::build_submitted_job({"admin", 0, "Meeting at noon", "__ALL__", "", ""});
};

void BM_ExpandAllEntries(benchmark::State& state) {
  BenchRoot root(Medium::kMemory);
  SendToAll send;
  for (auto _ : state) {
    state.PauseTiming();
    send.submit();
    state.ResumeTiming();
    auto sent = send.expand(state);
    state.PauseTiming();
    ::unlink(smsgw::root_path(sent.job_path).c_str());
    if (std::string record = send.record_path(); !record.empty())
      ::unlink(smsgw::root_path(record).c_str());
    state.ResumeTiming();
  }
  state.counters["numbers"] = 20000;
}

void BM_RecipientSetOnly(benchmark::State& state) {
  msgcore::AddressBook book;
  fill_book(book, 20000);
  for (auto _ : state) {
    msgcore::RecipientSet set;
    for (const auto* e : book.ordered()) set.add_from_book(e->number);
    benchmark::DoNotOptimize(set.sorted());
  }
}
BENCHMARK(BM_RecipientSetOnly)->Unit(benchmark::kMillisecond);

void BM_PlainWritesOfTheSameFiles(benchmark::State& state) {
  BenchRoot root(Medium::kMemory);
  msgcore::AddressBook book;
  fill_book(book, 20000);
  std::vector<std::string> numbers;
  for (const auto* e : book.ordered()) numbers.emplace_back(e->number);
  std::sort(numbers.begin(), numbers.end());
  std::string job = smsgw::link::encode_job_header(numbers.size(), 0, 15) + "Meeting at noon";
  for (const auto& n : numbers) smsgw::link::append_number_record(job, n);
  std::string record =
      msgcore::encode_outbox_record({",__ALL__", 0, 0, 0, "Meeting at noon", "admin"});
  const std::string job_path = smsgw::root_path("/tmp/filePlain-0-2");
  const std::string record_path = smsgw::root_path("/var/tmp/filePlain");
  for (auto _ : state) {
    write_plain(job_path, job);
    write_plain(record_path, record);
    state.PauseTiming();
    ::unlink(job_path.c_str());
    ::unlink(record_path.c_str());
    state.ResumeTiming();
  }
  state.counters["numbers"] = 20000;
}

// Both sides in one loop, alternating, so that a machine whose load
// changes during the run slows both alike: the counter "ratio" is the
// expansion's time over the plain writes' time.
void BM_ExpansionOverPlainWrites(benchmark::State& state) {
  BenchRoot root(Medium::kMemory);
  SendToAll send;
  std::string job, record;
  using Clock = std::chrono::steady_clock;
  Clock::duration expanding{}, writing{};
  for (auto _ : state) {
    send.submit();
    auto t0 = Clock::now();
    auto sent = send.expand(state);
    auto t1 = Clock::now();
    if (job.empty()) job = *msgcore::read_file_limited(sent.job_path, 2 << 20);
    std::string record_path = send.record_path();
    if (record.empty()) record = msgcore::read_file_limited(record_path, 4096).value_or("");
    ::unlink(smsgw::root_path(sent.job_path).c_str());
    ::unlink(smsgw::root_path(record_path).c_str());
    auto t2 = Clock::now();
    write_plain(smsgw::root_path("/tmp/filePlain-0-2"), job);
    write_plain(smsgw::root_path("/var/tmp/filePlain"), record);
    auto t3 = Clock::now();
    ::unlink(smsgw::root_path("/tmp/filePlain-0-2").c_str());
    ::unlink(smsgw::root_path("/var/tmp/filePlain").c_str());
    expanding += t1 - t0;
    writing += t3 - t2;
  }
  state.counters["ratio"] = static_cast<double>(expanding.count()) / writing.count();
}
BENCHMARK(BM_ExpansionOverPlainWrites)->Unit(benchmark::kMillisecond);

std::string queued_text() {
  return msgcore::build_submitted_job({"admin", 0, "Queued message", "12345^|^", "", ""});
}

// msgcore's queue of pending jobs in the root, with urgent flags of its own
// for one modem; nothing when it does not start (the benchmark is ended).
std::unique_ptr<msgcore::JobQueue> start_queue(benchmark::State& state) {
  std::string error;
  auto flags = smsgw::link::SharedMemory::create(IPC_PRIVATE, smsgw::link::kUrgentFlagsSize, 0600);
  auto queue = msgcore::JobQueue::start(msgcore::PendingJobsStore::open(error), 1, std::move(*flags));
  if (!queue) state.SkipWithError(error.c_str());
  return queue;
}

constexpr const char* kQueuedPath = "/tmp/fileQ-0-0-2";

// One cycle of a web send's job as msgcore runs it: queued, taken as the
// best job of modem 1, finished. Nothing, or what failed.
const char* queue_and_take(msgcore::JobQueue& queue, const std::string& path) {
  if (queue.queue("send-sms " + path, path, true) != msgcore::QueueResult::queued)
    return "queue failed";
  auto row = queue.best(1, 3, 0);
  if (!row || !queue.finish(*row)) return "take failed";
  return nullptr;
}

void BM_QueueAndTake(benchmark::State& state) {
  BenchRoot root(Medium::kDisk);
  smsgw::set_debug_to_stderr(false);
  auto queue = start_queue(state);
  if (!queue) return;
  const std::string text = queued_text();
  const std::string path = kQueuedPath;
  const std::string host = smsgw::root_path(path);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      state.PauseTiming();  // the web side's job file is not the queue's work
      write_plain(host, text);
      state.ResumeTiming();
      if (const char* failed = queue_and_take(*queue, path)) state.SkipWithError(failed);
    }
  }
  queue->flags().remove();
  state.counters["cycles"] = 1000;
}

// The queue's insert, select and delete written directly against SQLite on
// the same schema and settings.
struct DirectSql {
  sqlite3* db = nullptr;
  sqlite3_stmt *insert = nullptr, *select = nullptr, *remove = nullptr;
  std::string text, header = std::string("send-sms ") + kQueuedPath;

  explicit DirectSql(const std::string& host_path) : text(queued_text()) {
    sqlite3_open(host_path.c_str(), &db);
    sqlite3_exec(db, msgcore::kPendingJobsPragmas, nullptr, nullptr, nullptr);
    sqlite3_exec(db, msgcore::kCreateJobTable, nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db,
                       "insert into job_table (job_header, modem_index, priority, dt_time, job_data) "
                       "values (?1, ?2, ?3, ?4, ?5)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "select rowid, job_header, modem_index, priority, dt_time, job_data from "
                       "job_table where priority = ?1 and modem_index = 0 order by rowid limit 1",
                       -1, &select, nullptr);
    sqlite3_prepare_v2(db, "delete from job_table where rowid = ?1", -1, &remove, nullptr);
  }
  ~DirectSql() {
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_finalize(remove);
    sqlite3_close(db);
  }
  void cycle() {
    sqlite3_bind_text(insert, 1, header.data(), header.size(), SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, 0);
    sqlite3_bind_int(insert, 3, 2);
    sqlite3_bind_text(insert, 4, "26/12/20:23:40:00", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, text.data(), text.size(), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    int64_t rowid = 0;
    for (int p = 3; p >= 2 && rowid == 0; --p) {
      sqlite3_bind_int(select, 1, p);
      if (sqlite3_step(select) == SQLITE_ROW) rowid = sqlite3_column_int64(select, 0);
      sqlite3_reset(select);
    }
    sqlite3_bind_int64(remove, 1, rowid);
    sqlite3_step(remove);
    sqlite3_reset(remove);
  }
};

// Alternating chunks of 100 cycles of the queue and of the direct SQL,
// each on its own database file: "ratio" is the queue's time over the
// direct SQL's.
void BM_QueueOverDirectSql(benchmark::State& state) {
  BenchRoot root(Medium::kDisk);
  auto queue = start_queue(state);
  if (!queue) return;
  DirectSql direct(smsgw::root_path("/var/Jobs/Direct.db"));
  const std::string text = queued_text();
  const std::string path = kQueuedPath;
  const std::string host = smsgw::root_path(path);
  using Clock = std::chrono::steady_clock;
  Clock::duration queued{}, plain{};
  for (auto _ : state) {
    for (int chunk = 0; chunk < 10; ++chunk) {
      for (int i = 0; i < 100; ++i) {
        write_plain(host, text);
        auto t0 = Clock::now();
        const char* failed = queue_and_take(*queue, path);
        queued += Clock::now() - t0;
        if (failed) state.SkipWithError(failed);
      }
      auto t1 = Clock::now();
      for (int i = 0; i < 100; ++i) direct.cycle();
      plain += Clock::now() - t1;
    }
  }
  queue->flags().remove();
  state.counters["ratio"] = static_cast<double>(queued.count()) / plain.count();
  state.counters["cycles"] = 1000;
}
BENCHMARK(BM_QueueOverDirectSql)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SameSqlDirect(benchmark::State& state) {
  BenchRoot root(Medium::kDisk);
  DirectSql direct(smsgw::root_path(msgcore::kPendingJobsPath));
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) direct.cycle();
  state.counters["cycles"] = 1000;
}

}  // namespace

BENCHMARK(BM_ExpandAllEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWritesOfTheSameFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueAndTake)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SameSqlDirect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
