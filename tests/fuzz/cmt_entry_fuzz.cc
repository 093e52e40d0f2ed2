// Fuzz target: unsolicited "+CMT:" messages as they come off the serial
// line: cut into entries, checked for an unfinished last one, each parsed.
#include <cstdint>
#include <string_view>

#include "modemd/responses.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(modemd::unfinished_entry_length(bytes) <= bytes.size());
  for (std::string_view entry : modemd::cmt_entries(bytes)) {
    FUZZ_CHECK(entry.data() >= bytes.data() &&
               entry.data() + entry.size() <= bytes.data() + bytes.size());
    modemd::ParsedEntry parsed = modemd::parse_message_entry(entry, false);
    if (parsed.verdict == modemd::EntryVerdict::kMessage)
      FUZZ_CHECK(parsed.fields.encoding >= 0 && parsed.fields.encoding <= 2);
  }
  return 0;
}
