// A 20,000-entry address book with 50 groups in a temporary root, shared by
// the msgcore benchmarks.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "msgcore/address_book_file.h"
#include "msgcore/files.h"
#include "common-quillon/root_path.h"

namespace msgcore_bench {

// The root lives in memory (/dev/shm) where there is one, as /var/run does
// on the appliance, so that the figures are not those of a busy disk.
inline std::string make_root() {
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/msgcore-bench-XXXXXX";
  std::string root = ::mkdtemp(pattern.data());
  for (const char* d : {"/var/AddressBook", "/var/run", "/var/config", "/var/Jobs", "/var/tmp", "/tmp",
                        "/bin", "/sbin", "/dev"})
    std::filesystem::create_directories(root + d);
  ::setenv("SMSGW_ROOT", root.c_str(), 1);
  smsgw::reload_root_for_tests();
  return root;
}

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

}  // namespace msgcore_bench
