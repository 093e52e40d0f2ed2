// Fuzz target: the datagrams between the programs: received messages and
// API job results to msgcore, the store header and message to inboxd, and
// the command datagrams to a driver's command port.
#include <cstdint>
#include <string_view>

#include "common-quillon/link/command_port.h"
#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/msgcore_socket.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace smsgw::link;

  if (auto sms = parse_received_sms(bytes)) {
    auto again = parse_received_sms(build_received_sms(*sms));
    FUZZ_CHECK(again && again->modem == sms->modem && again->sender == sms->sender &&
               again->date == sms->date && again->time == sms->time &&
               again->text == sms->text && again->encoding == sms->encoding);
  }
  if (auto result = parse_api_job_result(bytes)) {
    auto again = parse_api_job_result(build_api_job_result(result->job_id, result->status));
    FUZZ_CHECK(again && again->job_id == result->job_id && again->status == result->status);
  }
  if (auto header = parse_store_header(bytes)) {
    auto again = parse_store_header(build_store_header(*header));
    FUZZ_CHECK(again && again->type == header->type && again->value == header->value);
  }
  std::string_view message = parse_store_message(bytes);
  FUZZ_CHECK(message.size() <= bytes.size());
  (void)parse_command_datagram(bytes);
  (void)pad_command_datagram(bytes);
  return 0;
}
