// The command line of modemsim, as a pure parser.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace smsgw::modemsim {

struct SimulatorOptions {
  std::vector<std::string> devices;  // appliance paths, modem 0 first
  std::optional<int> modems;         // --modems N
  std::string control = "/var/run/modemsim.ctl";
  std::string profile = "default";
  bool no_sim = false;
  std::vector<std::string> numbers;  // --numbers: own number of modem k, "" for none
  bool help = false;
};

// Parses argv[1..]; nothing, with error set, for a bad command line.
std::optional<SimulatorOptions> parse_simulator_options(const std::vector<std::string>& args,
                                                        std::string& error);

// The devices to serve: those given, else the unit's own names for
// --modems N, else for modem_count (the unit's count).
std::vector<std::string> devices_to_serve(const SimulatorOptions& options, int modem_count);

extern const char* const kUsage;

}  // namespace smsgw::modemsim
