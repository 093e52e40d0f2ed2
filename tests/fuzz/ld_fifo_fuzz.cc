// Fuzz target: the lines msgcore and the drivers write to the job
// dispatcher's FIFO.
#include <cstdint>
#include <string_view>

#include "common-quillon/link/ld_fifo.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A FIFO read may hold several lines; each is parsed on its own.
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    (void)smsgw::link::parse_ld_line(line);
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return 0;
}
