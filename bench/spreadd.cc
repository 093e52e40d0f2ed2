// The load balancer's choice of the next unit among four slaves and the
// master, with every slave answered recently (the choice by load with
// rotation among equal loads) and with one slave due for a retry.
#include <benchmark/benchmark.h>

#include "spreadd/load_table.h"

namespace {

constexpr time_t kNow = 1'000'000;

spreadd::LoadTable four_slaves(bool one_due) {
  spreadd::LoadTable t;
  int loads[] = {3, 1, 1, 2};
  for (int i = 0; i < 4; ++i) {
    spreadd::lb_set_status(t.entries[i], true);
    spreadd::lb_mark_alive(t, i, loads[i], kNow - 60);
  }
  if (one_due) spreadd::lb_mark_unreachable(t, 3, kNow - 120);
  t.entries[spreadd::kMasterEntry].load = 5;
  return t;
}

void BM_NextSlaveAmongFour(benchmark::State& st) {
  spreadd::LoadTable t = four_slaves(st.range(0) != 0);
  for (auto _ : st) {
    int chosen = spreadd::lb_get_next_slave(t, 5, true, kNow);
    benchmark::DoNotOptimize(chosen);
    if (st.range(0)) spreadd::lb_mark_unreachable(t, 3, kNow - 120);  // due again
  }
  st.SetLabel(st.range(0) ? "one slave due for a retry" : "by load, rotating");
}
BENCHMARK(BM_NextSlaveAmongFour)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
