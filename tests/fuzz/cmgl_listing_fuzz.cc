// Fuzz target: the "+CMGL:" listing of stored messages, the "+CMTI:"
// announcement, and the "+CMGR:" answer that reads one stored message.
#include <cstdint>
#include <string_view>

#include "modemd/responses.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<int> indexes = modemd::cmgl_indexes(bytes);
  FUZZ_CHECK(indexes.size() <= bytes.size());
  (void)modemd::cmti_index(bytes);
  (void)modemd::parse_message_entry(bytes, true);
  return 0;
}
