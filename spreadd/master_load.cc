// The master's load estimate.
#include "spreadd/master_load.h"

namespace spreadd {

int master_load(long long queue_bytes, int ready_modems, bool first_pass) {
  if (!first_pass && ready_modems == 0) return 1000;
  long long load = queue_bytes / kBytesPerJob;
  return load > 32767 ? 32767 : static_cast<int>(load);
}

int count_ready_modems(std::string_view busy_flags) {
  int ready = 0;
  for (char c : busy_flags) ready += c - '0';
  return ready;
}

std::optional<int> balancer_modem_count(std::string_view model) {
  if (model.substr(0, 7) == "MX-8GSM") return 8;
  if (model.substr(0, 7) == "MX-4GSM") return 4;
  return std::nullopt;
}

}  // namespace spreadd
