// What inboxd costs beside SQLite itself.
//
// - Store/Daemon vs Store/Direct: one received message stored into a
//   database of 100,000 rows, once through inboxd's handler (parse, size
//   check, insert, counts file) and once as a bare prepared INSERT on the
//   same schema, indexes and settings. Goal: the daemon at least half the
//   direct rate.
// - Display/First vs Display/Last: "display m f" for the first and the last
//   page of a modem with 100,000 rows, through the handler, its listing
//   file and its reply. Goal: the last page within 2x of the first.
// - RecvMsg/Daemon vs RecvMsg/Direct: recvmsg of 1,000 unread messages
//   with every chunk read by a client, vs selecting the same rows and
//   marking them delivered directly. Goal: within 3x.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/link/received_spool.h"
#include "inboxd/inbox_requests.h"
#include "inboxd/inbox_server.h"
#include "inboxd/inbox_store.h"
#include "common-quillon/root_path.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 100000;

// A scratch appliance root for one benchmark, removed afterwards.
class BenchRoot {
 public:
  BenchRoot() {
    char dir[] = "/var/tmp/stores-bench-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    root_ = dir;
    for (const char* d : {"/var/Inbox", "/var/run", "/var/tmp", "/var/config"})
      fs::create_directories(root_ + d);
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    smsgw::reload_root_for_tests();
  }
  ~BenchRoot() {
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
    fs::remove_all(root_);
  }
  std::string db() const { return root_ + "/var/Inbox/Inbox.db"; }

 private:
  std::string root_;
};

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "bench: %s\n", err);
    std::abort();
  }
}

// The daemon's schema and settings, so that both sides do the same work.
sqlite3* open_like_the_daemon(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
  exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA;");
  exec(db,
       "create table if not exists inbox (modem_index INTEGER, number varchar(60),iDate datetime, "
       "iTime datetime, sms_txt varchar(281), status varchar(4),enc_type INTEGER);"
       "CREATE INDEX IF NOT EXISTS idx ON inbox (iDate desc, iTime desc);"
       "CREATE INDEX IF NOT EXISTS idx_modem ON inbox (modem_index, iDate, iTime);");
  return db;
}

// rows messages on modem number 1, dated across a year, in one transaction.
void fill(const std::string& path, int rows, const char* status) {
  sqlite3* db = open_like_the_daemon(path);
  exec(db, "BEGIN");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO inbox VALUES (1,?1,?2,?3,?4,?5,0)", -1, &s, nullptr);
  char date[16], time[16];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(date, sizeof date, "07/%02d/%02d", 1 + i / 9000 % 12, 1 + i / 300 % 28);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60);
    sqlite3_bind_text(s, 1, "+491701234567", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, time, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, "Meeting moved to 3pm, room 204. Please confirm.", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 5, status, -1, SQLITE_STATIC);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  exec(db, "COMMIT");
  sqlite3_close(db);
}

inboxd::StoreSettings untrimmed() {
  // The trim would cut a database of this size at once; storing is what is
  // measured here, the trim has its own tests.
  inboxd::StoreSettings settings = inboxd::default_store_settings(8);
  settings.trim_high = 0;
  return settings;
}

enum class Sockets { unbound, bound };

// inboxd on the root's database as the daemon opens it: the store (untrimmed)
// and its handlers, with their sockets bound where replies are measured.
struct Inboxd {
  explicit Inboxd(Sockets sockets = Sockets::unbound) {
    std::string error;
    if (!store.open(&error)) std::abort();
    if (sockets == Sockets::bound && !server.bind_sockets(&error)) std::abort();
  }
  inboxd::InboxStore store{untrimmed()};
  inboxd::InboxServer server{store};
};

// The message every store benchmark stores, as msgcore hands it on.
std::string received_sms() {
  return smsgw::link::build_received_sms(
      {0, "+491701234567", "07/12/31", "23:59:59", "Meeting moved to 3pm, room 204.", '0'});
}

// The two datagrams that store it: the header, then the message.
struct StoreDatagrams {
  std::string header, body;
};

StoreDatagrams store_datagrams(const std::string& sms) {
  std::string body = smsgw::link::build_store_message(sms);
  return {smsgw::link::build_store_header(smsgw::link::store_message_header(body)), body};
}

void Store_Daemon(benchmark::State& state) {
  BenchRoot root;
  fill(root.db(), kRows, "1");
  Inboxd inbox;
  StoreDatagrams store = store_datagrams(received_sms());
  for (auto _ : state) {
    inbox.server.on_store(store.header);
    inbox.server.on_store(store.body);
  }
  state.SetItemsProcessed(state.iterations());
}

// The same store with the spool of received messages along the way, as on
// the unit: the driver's synced entry, msgcore's synced take-over, then
// inboxd's synced claim, insert and removal.
void Store_Daemon_Spooled(benchmark::State& state) {
  BenchRoot root;
  fill(root.db(), kRows, "1");
  Inboxd inbox;
  std::string sms = received_sms();
  StoreDatagrams store = store_datagrams(sms);
  for (auto _ : state) {
    if (!smsgw::link::spool_received(sms)) std::abort();
    auto entry = smsgw::link::find_spool_entry(smsgw::link::SpoolStage::kDriver, sms);
    if (!entry || !smsgw::link::move_spool_entry(*entry, smsgw::link::SpoolStage::kCore, 0, true))
      std::abort();
    inbox.server.on_store(store.header);
    inbox.server.on_store(store.body);
  }
  if (!smsgw::link::list_spool(smsgw::link::SpoolStage::kCore).empty()) std::abort();
  state.SetItemsProcessed(state.iterations());
}

void Store_Direct(benchmark::State& state) {
  BenchRoot root;
  fill(root.db(), kRows, "1");
  sqlite3* db = open_like_the_daemon(root.db());
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO inbox (modem_index, number, iDate, iTime, sms_txt, status, "
                     "enc_type) VALUES (?,?,?,?,?,?,?)",
                     -1, &s, nullptr);
  for (auto _ : state) {
    sqlite3_bind_int64(s, 1, 1);
    sqlite3_bind_text(s, 2, "+491701234567", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, "07/12/31", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, "23:59:59", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 5, "Meeting moved to 3pm, room 204.", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 6, "0", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 7, 0);
    if (sqlite3_step(s) != SQLITE_DONE) std::abort();
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}

void display(benchmark::State& state, long first) {
  BenchRoot root;
  fill(root.db(), kRows, "1");
  Inboxd inbox(Sockets::bound);
  smsgw::UniqueFd pages = smsgw::unix_dgram_bind("/var/run/INBOXSQL_HTML_CM_TEMP");
  std::string request = "display 1 " + std::to_string(first);
  request += '\0';
  for (auto _ : state) {
    inbox.server.on_page_request(request);
    auto reply = smsgw::receive_datagram(pages.get(), 100);
    if (!reply) std::abort();
    std::string_view text = inboxd::up_to_nul(reply->bytes);
    auto path = std::string(text.substr(text.find(' ') + 1));
    if (fs::file_size(smsgw::root_path(path)) < 10 * 60) std::abort();
    ::unlink(smsgw::root_path(path).c_str());
  }
}

void Display_First(benchmark::State& state) { display(state, 1); }
void Display_Last(benchmark::State& state) { display(state, kRows - 9); }

constexpr int kUnread = 1000;

void reset_unread(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  exec(db, "UPDATE inbox SET status='0'");
  sqlite3_close(db);
}

void RecvMsg_Daemon(benchmark::State& state) {
  BenchRoot root;
  fill(root.db(), kUnread, "0");
  Inboxd inbox(Sockets::bound);
  smsgw::UniqueFd api = smsgw::unix_dgram_bind("/var/run/SQL_RECVAPI_TEMP");
  std::string request = "http^|^recvmsg^|^Nil^|^Nil^|^Nil^|^07/12/31^|^Nil^|^Nil^|^Nil^|^";
  request += '\0';
  for (auto _ : state) {
    // The API service reads the chunks while inboxd sends them.
    size_t messages = 0;
    std::thread client([&] {
      for (;;) {
        auto header = smsgw::receive_datagram(api.get(), 8);
        auto text = smsgw::receive_datagram(api.get(), 8192);
        if (!header || !text) std::abort();
        for (size_t p = 0; (p = text->bytes.find("<MessageNotification>", p)) != std::string::npos; ++p)
          ++messages;
        if (*inboxd::read_host_int32(header->bytes, 0) == 3) return;
      }
    });
    inbox.server.on_recv_request(request);
    client.join();
    if (messages != kUnread) std::abort();
    state.PauseTiming();
    reset_unread(root.db());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kUnread);
}

void RecvMsg_Direct(benchmark::State& state) {
  BenchRoot root;
  fill(root.db(), kUnread, "0");
  sqlite3* db = open_like_the_daemon(root.db());
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* mark = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT rowid, modem_index, number, iDate, iTime, sms_txt, enc_type FROM inbox "
                     "WHERE status='0' AND iDate<=?1 AND iTime<=?2 ORDER BY rowid",
                     -1, &select, nullptr);
  sqlite3_prepare_v2(db, "UPDATE inbox SET status='1' WHERE rowid=?1", -1, &mark, nullptr);
  for (auto _ : state) {
    std::vector<int64_t> ids;
    std::string texts;
    sqlite3_bind_text(select, 1, "07/12/31", -1, SQLITE_STATIC);
    sqlite3_bind_text(select, 2, "23:59:59", -1, SQLITE_STATIC);
    while (sqlite3_step(select) == SQLITE_ROW) {
      ids.push_back(sqlite3_column_int64(select, 0));
      texts += reinterpret_cast<const char*>(sqlite3_column_text(select, 5));
    }
    sqlite3_reset(select);
    exec(db, "BEGIN IMMEDIATE");
    for (int64_t id : ids) {
      sqlite3_bind_int64(mark, 1, id);
      sqlite3_step(mark);
      sqlite3_reset(mark);
    }
    exec(db, "COMMIT");
    if (ids.size() != kUnread) std::abort();
    benchmark::DoNotOptimize(texts);
    state.PauseTiming();
    exec(db, "UPDATE inbox SET status='0'");
    state.ResumeTiming();
  }
  sqlite3_finalize(select);
  sqlite3_finalize(mark);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kUnread);
}

// Each store and each recvmsg costs a few disk syncs, so the machine's
// other disk traffic shows: every benchmark runs three times, interleaved
// with the others, and the medians compare.
BENCHMARK(Store_Daemon)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(Store_Daemon_Spooled)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(Store_Direct)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->Repetitions(3);
BENCHMARK(Display_First)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(Display_Last)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(RecvMsg_Daemon)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(RecvMsg_Direct)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
