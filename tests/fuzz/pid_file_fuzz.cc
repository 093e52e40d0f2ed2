// Fuzz target: the drivers' pid file and its 20-byte records.
#include <cstdint>
#include <string_view>

#include "common-quillon/link/pid_file.h"
#include "tests/fuzz/fuzz_check.h"

// A pid record that parses must survive being encoded and parsed again, unless the encoder refuses
// it. The whole input is then read as a pid file, and each device found there is looked up in the
// same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace smsgw::link;

  if (auto record = parse_pid_record(bytes)) {
    if (auto again = encode_pid_record(record->device, record->pid, record->dial_out)) {
      auto reread = parse_pid_record(*again);
      FUZZ_CHECK(reread && reread->device == record->device && reread->pid == record->pid &&
                 reread->dial_out == record->dial_out);
    }
  }
  std::vector<PidRecord> records = parse_pid_file(bytes);
  // The bound allows one partial record after the whole ones: 45 bytes give 45 / 20 + 1 = 3.
  FUZZ_CHECK(records.size() <= bytes.size() / 20 + 1);
  for (const PidRecord& r : records) (void)find_pid_record(bytes, r.device);
  (void)find_pid_record(bytes, bytes.substr(0, 16));
  return 0;
}
