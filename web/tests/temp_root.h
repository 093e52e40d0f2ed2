// The web side's unit tests on the shared temporary root: the directories
// the web side writes to, and small file helpers over appliance paths.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common-quillon/root_path.h"
#include "common-quillon/tests/temp_root.h"

namespace web::testing_support {

class TempRoot : public smsgw::testing_support::TempRoot {
 protected:
  TempRoot()
      : smsgw::testing_support::TempRoot(
            {"/tmp", "/var/tmp", "/var/run", "/var/config", "/var/xscale", "/sbin"}) {}

  std::string host(const std::string& appliance) const { return smsgw::root_path(appliance); }
  void write(const std::string& appliance, const std::string& bytes) const {
    std::ofstream(host(appliance), std::ios::binary) << bytes;
  }
  std::optional<std::string> read(const std::string& appliance) const {
    std::ifstream in(host(appliance), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& appliance) const { return std::filesystem::exists(host(appliance)); }
  // Names of the files in an appliance directory, sorted.
  std::vector<std::string> files_in(const std::string& appliance_dir) const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(host(appliance_dir)))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace web::testing_support
