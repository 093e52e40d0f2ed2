// Fuzz target: what the driver reads from an answer to a command: the send
// result, the SIM indications and the signal value.
#include <cstdint>
#include <string_view>

#include "modemd/responses.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int result = modemd::classify_send_result(bytes);
  FUZZ_CHECK(result >= 0 && result <= 2);
  (void)modemd::sim_indications(bytes);
  (void)modemd::signal_from_csq_chunk(bytes);
  // The command the answer is read for is the input's first line.
  size_t end = bytes.find('\n');
  std::string_view command = bytes.substr(0, end);
  std::string_view answer = end == std::string_view::npos ? bytes : bytes.substr(end + 1);
  (void)modemd::signal_from_answer(answer, command);
  (void)modemd::signal_from_answer(bytes, "AT+CSQ");
  return 0;
}
