// A temporary appliance root for the web side's unit tests: the directories
// the web side writes to, with SMSGW_ROOT pointing at it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "common-quillon/root_path.h"

namespace web::testing_support {

class TempRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("webtest." + std::to_string(getpid()) + "." + std::to_string(serial++));
    for (const char* dir : {"tmp", "var/tmp", "var/run", "var/config", "var/xscale", "sbin"})
      std::filesystem::create_directories(root_ / dir);
    setenv("SMSGW_ROOT", root_.c_str(), 1);
    smsgw::reload_root_for_tests();
  }
  void TearDown() override {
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
  // Names of the files in an appliance directory.
  std::vector<std::string> files_in(const std::string& appliance_dir) const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(host(appliance_dir)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path root_;
};

}  // namespace web::testing_support
