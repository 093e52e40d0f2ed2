// Command-line options of modemsim.
#include "platform/modemsim/simulator_options.h"

#include "platform/modemsim/at_command.h"
#include "common-quillon/parsing.h"
#include "platform/modemsim/profiles.h"

namespace smsgw::modemsim {

// Turns the arguments of modemsim into a checked SimulatorOptions and then into the list of
// devices to serve. parse_simulator_options walks the arguments once and stops at the first bad
// one, leaving its reason in error and returning nothing, so a caller never sees half-filled
// options. devices_to_serve relies on the parser having ruled out both devices and a modem count.
const char* const kUsage =
    "usage: modemsim [options] [device ...]\n"
    "Simulated GSM modems, one pseudo-terminal each, linked at the devices\n"
    "(appliance paths below $SMSGW_ROOT, e.g. /dev/ttyMU1a).\n"
    "  --modems N       N modems on the unit's device names (1: /dev/ttyS0,\n"
    "                   more: /dev/ttyMU1a...); default: the unit's count\n"
    "  --control PATH   control socket (default /var/run/modemsim.ctl)\n"
    "  --profile NAME   answer shapes: default, simcom, quirky\n"
    "  --no-sim         start without SIM cards\n"
    "  --numbers LIST   own numbers of the modems, comma-separated, \"-\" for none:\n"
    "                   texts one modem sends to another's number arrive there\n"
    "  --help           this text\n";

std::optional<SimulatorOptions> parse_simulator_options(const std::vector<std::string>& args,
                                                        std::string& error) {
  SimulatorOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string* {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return nullptr;
      }
      // Moving i on makes the loop skip the value. The next argument is taken whatever it looks
      // like: "--control --no-sim" takes "--no-sim" as the path, which then fails the check for a
      // leading slash.
      return &args[++i];
    };
    if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "--no-sim") {
      options.no_sim = true;
    } else if (a == "--modems") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      auto n = arg_int(*v);
      if (!n || *n < 1 || *n > 8) {
        error = "--modems takes 1 to 8";
        return std::nullopt;
      }
      options.modems = *n;
    } else if (a == "--numbers") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      for (auto& number : split_args(*v)) {
        // An empty entry is refused, as in "+491,,+492", because the place in the list decides
        // which modem gets the number.
        if (number.empty() || number.find_first_not_of("+0123456789-") != std::string::npos) {
          error = "--numbers takes numbers (or -) separated by commas";
          return std::nullopt;
        }
        // "-" is stored as an empty string to keep the places: "+491,-,+492" gives modem 0 the
        // first number, modem 1 none and modem 2 the last. A second --numbers appends to the list.
        options.numbers.push_back(number == "-" ? "" : number);
      }
    } else if (a == "--control") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      if (v->empty() || v->front() != '/') {
        error = "--control takes an absolute path";
        return std::nullopt;
      }
      options.control = *v;
    } else if (a == "--profile") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      if (!find_profile(*v)) {
        error = "unknown profile " + *v + " (profiles: " + profile_names() + ")";
        return std::nullopt;
      }
      options.profile = *v;
    } else if (a.starts_with("-")) {
      // This has to come after the known options, since it catches whatever else begins with a
      // dash.
      error = "unknown option " + a;
      return std::nullopt;
    } else if (a.front() != '/') {
      error = "device " + a + " is not an absolute path";
      return std::nullopt;
    } else {
      options.devices.push_back(a);
    }
  }
  // Checked after the loop so that the order of the arguments doesn't matter.
  if (options.modems && !options.devices.empty()) {
    error = "give devices or --modems, not both";
    return std::nullopt;
  }
  return options;
}

std::vector<std::string> devices_to_serve(const SimulatorOptions& options, int modem_count) {
  if (!options.devices.empty()) return options.devices;
  int count = options.modems.value_or(modem_count);
  std::vector<std::string> devices;
  // The name depends on the count as well as on i: with two modems, modem 0 is /dev/ttyMU1a, with
  // one it is /dev/ttyS0.
  for (int i = 0; i < count; ++i) devices.push_back(modem_device(i, count));
  return devices;
}

}  // namespace smsgw::modemsim
