// A temporary appliance root for the send path's unit tests: the
// directories the send path writes to, SMSGW_ROOT pointing at it, and a
// socket standing in for the outbox store.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common-quillon/datagram.h"
#include "common-quillon/root_path.h"

namespace msgcore::testing_support {

class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("sendpath." + std::to_string(getpid()) + "." + std::to_string(serial++));
    for (const char* dir : {"tmp", "var/tmp", "var/run", "var/Jobs", "var/config"})
      std::filesystem::create_directories(root_ / dir);
    setenv("SMSGW_ROOT", root_.c_str(), 1);
    smsgw::reload_root_for_tests();
    outbox_ = smsgw::unix_dgram_bind("/var/run/SQL_SMS");
    sender_ = smsgw::unix_dgram_socket();
  }
  void TearDown() override {
    outbox_.reset();
    unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
    std::filesystem::remove_all(root_);
  }
  std::string host(const std::string& appliance) const { return smsgw::root_path(appliance); }
  void write(const std::string& appliance, const std::string& bytes) const {
    std::ofstream(host(appliance), std::ios::binary) << bytes;
  }
  std::optional<std::string> read(const std::string& appliance) const {
    std::ifstream in(host(appliance), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& appliance) const {
    return std::filesystem::exists(host(appliance));
  }
  // Files directly in an appliance directory.
  int count_files(const std::string& appliance_dir) const {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(host(appliance_dir)))
      if (e.is_regular_file()) ++n;
    return n;
  }
  // The next "add PATH" the outbox store would receive, or nothing.
  std::optional<std::string> outbox_add() const {
    if (!smsgw::wait_readable(outbox_.get(), smsgw::milliseconds(0))) return std::nullopt;
    auto d = smsgw::receive_datagram(outbox_.get(), 512);
    if (!d) return std::nullopt;
    return d->bytes;
  }

  std::filesystem::path root_;
  smsgw::UniqueFd outbox_;
  smsgw::UniqueFd sender_;
};

}  // namespace msgcore::testing_support
