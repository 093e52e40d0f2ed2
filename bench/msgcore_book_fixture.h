// The temporary roots and the address books of the msgcore benchmarks: a
// root SMSGW_ROOT points at (in memory where there is one), a 20,000-entry
// book with 50 groups written as the appliance stores it, and a book of
// random numbers filled in process.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "common-quillon/root_path.h"
#include "msgcore/address_book.h"
#include "msgcore/address_book_file.h"
#include "msgcore/files.h"

namespace msgcore_bench {

enum class Medium { kMemory, kDisk };

// Makes a root with the appliance directories the benchmarks use and points
// SMSGW_ROOT at it. In memory (/dev/shm) where there is one, as /tmp,
// /var/tmp and /var/run are on the appliance, so that the figures are not
// those of a busy disk; on the disk where what is measured needs it (the
// synchronous commits of a database).
inline std::string make_root(Medium medium = Medium::kMemory) {
  std::string base = medium == Medium::kMemory && std::filesystem::is_directory("/dev/shm")
                         ? std::string("/dev/shm")
                         : std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/msgcore-bench-XXXXXX";
  std::string root = ::mkdtemp(pattern.data());
  for (const char* d : {"/var/AddressBook", "/var/run", "/var/config", "/var/Jobs", "/var/tmp", "/tmp",
                        "/bin", "/sbin", "/dev"})
    std::filesystem::create_directories(root + d);
  ::setenv("SMSGW_ROOT", root.c_str(), 1);
  smsgw::reload_root_for_tests();
  return root;
}

// A root made by make_root for as long as the object lives; removed after.
class BenchRoot {
 public:
  explicit BenchRoot(Medium medium = Medium::kMemory) : path_(make_root(medium)) {}
  BenchRoot(const BenchRoot&) = delete;
  BenchRoot& operator=(const BenchRoot&) = delete;
  ~BenchRoot() {
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
    std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }
  // Writes a file at an appliance path.
  void write(const std::string& appliance_path, const std::string& bytes) const {
    FILE* f = std::fopen(smsgw::root_path(appliance_path).c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

 private:
  std::string path_;
};

// Writes Address_Book and groups: entries "First<i> Last<i % 97>" with
// numbers +4479<i>, each in one to three of the 50 groups.
inline void write_book_files(int entries) {
  std::string groups, book;
  for (int g = 1; g <= 50; ++g) groups += "group" + std::to_string(g) + "\n";
  char line[256];
  for (int i = 0; i < entries; ++i) {
    int a = 1 + i % 50, b = 1 + (i * 7) % 50;
    std::snprintf(line, sizeof line, "First%05d Last%02d^|^+4479%08d^|^contact number %d^|^%d,%d,^|^\n",
                  (i * 7919) % 100000, i % 97, i, i, a, b == a ? 1 + (a % 50) : b);
    book += line;
  }
  (void)msgcore::write_file_atomically(msgcore::kGroupsPath, groups);
  (void)msgcore::write_file_atomically(msgcore::kBookPath, book);
  // Stored as a save stores it: loaded once and saved, so the records are
  // in the order of a saved book.
  msgcore::AddressBook loaded;
  msgcore::Groups loaded_groups(loaded);
  msgcore::load_book(loaded, loaded_groups, msgcore::KeyMode::by_name, msgcore::kBookPath,
                     msgcore::kGroupsPath);
  (void)msgcore::save_book(loaded, loaded_groups);
}

// Fills a book in process with entries "Contact <i>" whose numbers are
// random (+49 and ten digits, the same sequence every run), so that they
// come in no order.
inline void fill_book(msgcore::AddressBook& book, int entries) {
  std::mt19937 random(7);
  for (int i = 0; i < entries; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "+49%010u", static_cast<unsigned>(random() % 10000000000u));
    book.add("Contact " + std::to_string(i), number, "");
  }
}

}  // namespace msgcore_bench
