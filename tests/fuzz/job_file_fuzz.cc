// Fuzz target: the submitted and outgoing job files, their names and
// paths, and the job request datagram.
#include <cstdint>
#include <string_view>

#include "common-quillon/link/job_file.h"
#include "common-quillon/link/msgcore_socket.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace smsgw::link;

  auto job = parse_job_file(bytes);
  if (job) {
    // What was read writes back to a file that reads the same.
    if (auto again = encode_job_file(*job)) {
      auto reread = parse_job_file(*again);
      FUZZ_CHECK(reread);
      FUZZ_CHECK(reread->encoding == job->encoding && reread->text == job->text &&
                 reread->numbers == job->numbers);
    }
  }
  if (auto head = parse_job_head(bytes)) {
    size_t offset = first_number_offset(*head);
    for (int i = 0; i < 1000; ++i, offset += 50)
      if (!number_record_at(bytes, offset)) break;
  }
  (void)parse_job_routing(bytes);
  if (auto name = parse_job_name(bytes)) {
    FUZZ_CHECK(!name->path.empty() && name->path.size() <= 51);
    auto again = parse_job_name(build_job_name(name->api, name->path));
    FUZZ_CHECK(again && again->api == name->api && again->path == name->path);
  }
  int modems = bytes.empty() ? 4 : 1 + static_cast<uint8_t>(bytes[0]) % 8;
  (void)parse_job_request(bytes, modems);
  return 0;
}
