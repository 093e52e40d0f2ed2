// The configuration-file library against the plain file work it wraps: a
// key read of the last line of a 1,000-line key/value file against a bare
// line scan of the same file, and a key write against copying the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cm/cli_common_api.h"
#include "common-quillon/root_path.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFile = "/var/config/bench.conf";

// A root with /tmp and a 1,000-line key/value file, removed at exit.
struct BenchRoot {
  BenchRoot() {
    dir = fs::temp_directory_path() / ("cm-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "var/config");
    ::setenv("SMSGW_ROOT", dir.c_str(), 1);
    smsgw::reload_root_for_tests();
    std::ofstream out(file());
    for (int i = 0; i < 1000; ++i) out << "key" << i << "=value-of-key-" << i << "\n";
  }
  ~BenchRoot() { fs::remove_all(dir); }
  std::string file() const { return dir.string() + kFile; }
  fs::path dir;
};

BenchRoot& bench_root() {
  static BenchRoot root;
  return root;
}

void BM_ReadLastKey(benchmark::State& state) {
  bench_root();
  std::string value;
  for (auto _ : state) {
    int found = cli_read_key_value(kFile, "key999", value);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ReadLastKey);

// The same search by hand: fopen, fgets with the same buffer, a prefix test.
void BM_PlainScanForLastKey(benchmark::State& state) {
  std::string path = bench_root().file();
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "r");
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::strncmp(line, "key999=", 7) == 0;
    std::fclose(f);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PlainScanForLastKey);

void BM_WriteLastKey(benchmark::State& state) {
  bench_root();
  for (auto _ : state) {
    int ok = cli_write_key_value(kFile, "key999", "value-of-key-999");
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_WriteLastKey);

// Copying the file to a new one with read() and write(): the least a
// rewrite of the whole file has to do.
void BM_CopyFile(benchmark::State& state) {
  std::string from = bench_root().file();
  std::string to = bench_root().dir.string() + "/tmp/copy";
  for (auto _ : state) {
    int in = ::open(from.c_str(), O_RDONLY);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buf[65536];
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0) benchmark::DoNotOptimize(::write(out, buf, n));
    ::close(out);
    ::close(in);
  }
  fs::remove(to);
}
BENCHMARK(BM_CopyFile);

}  // namespace

BENCHMARK_MAIN();
