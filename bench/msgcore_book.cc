// The address book in process: loading 20,000 entries with 50 groups
// against reading the same file line by line, listing pages near the start
// and the end of the book, and prefix-search pages against plain pages.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "msgcore/frontend_requests.h"
#include "bench/msgcore_book_fixture.h"
#include "msgcore/server_state.h"

namespace {

struct Book {
  msgcore_bench::BenchRoot root;
  msgcore::ServerState state;
  Book() {
    msgcore_bench::write_book_files(20000);
    msgcore::load_book(state.book, state.groups, msgcore::KeyMode::by_name, msgcore::kBookPath,
                       msgcore::kGroupsPath);
  }
};

Book& book() {
  static Book b;
  return b;
}

void BM_ReadBookLines(benchmark::State& st) {
  std::string path = smsgw::root_path(msgcore::kBookPath);
  (void)book();
  for (auto _ : st) {
    std::ifstream in(path);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ReadBookLines)->Unit(benchmark::kMillisecond);

// Loading into an empty book, as at start-up (freeing the book of the
// previous round is outside the measured time).
void BM_LoadBook(benchmark::State& st) {
  (void)book();
  int entries = 0, group_count = 0;
  for (auto _ : st) {
    auto loaded = std::make_unique<msgcore::AddressBook>();
    auto groups = std::make_unique<msgcore::Groups>(*loaded);
    msgcore::load_book(*loaded, *groups, msgcore::KeyMode::by_name, msgcore::kBookPath,
                       msgcore::kGroupsPath);
    entries = loaded->size();
    group_count = groups->size();
    st.PauseTiming();
    groups.reset();
    loaded.reset();
    st.ResumeTiming();
  }
  st.counters["entries"] = entries;
  st.counters["groups"] = group_count;
}
BENCHMARK(BM_LoadBook)->Unit(benchmark::kMillisecond);

void BM_ListPage(benchmark::State& st) {
  auto& s = book().state;
  std::string request = "get-sms phone_book " + std::to_string(st.range(0)) + "^|^";
  for (auto _ : st) benchmark::DoNotOptimize(msgcore::interpret_request(s, request));
}
BENCHMARK(BM_ListPage)->Arg(1)->Arg(19991)->Unit(benchmark::kMicrosecond);

// A first page (which counts every match) and a later page, for a prefix
// matching about a tenth of the book and one matching all of it.
void BM_PrefixPage(benchmark::State& st) {
  auto& s = book().state;
  const char* prefix = st.range(1) ? "First" : "First1";
  std::string request = std::string("get-sms phone_book ") + prefix + "^|^" + std::to_string(st.range(0)) + "^|^";
  std::string first = std::string("get-sms phone_book ") + prefix + "^|^1^|^";
  (void)msgcore::interpret_request(s, first);
  for (auto _ : st) benchmark::DoNotOptimize(msgcore::interpret_request(s, request));
  st.SetLabel(prefix);
}
BENCHMARK(BM_PrefixPage)->Args({1, 0})->Args({11, 0})->Args({1, 1})->Args({1991, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
