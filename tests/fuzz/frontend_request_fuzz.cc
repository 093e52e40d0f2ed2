// Fuzz target: the front-end request framing (length header, reply) and
// msgcore's request tokenizer, number reader and length-prefixed records.
#include <cstdint>
#include <string_view>

#include "common-quillon/link/frontend_framing.h"
#include "msgcore/frontend_protocol.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto length = smsgw::link::parse_length_header(bytes))
    FUZZ_CHECK(*length >= 1 && *length <= smsgw::link::kMaxRequestLength);
  std::string reply = smsgw::link::parse_reply(bytes);
  FUZZ_CHECK(reply.size() < smsgw::link::kReplyReceiveSize);
  FUZZ_CHECK(reply.find('\0') == std::string::npos);
  FUZZ_CHECK(smsgw::link::build_reply(bytes).size() < smsgw::link::kReplyBufferSize);
  if (auto framed = smsgw::link::build_request(bytes)) {
    auto length = smsgw::link::parse_length_header(framed->header);
    FUZZ_CHECK(length && *length == bytes.size() && framed->text == bytes);
  }

  // Every token is taken from the front and is followed by its terminator;
  // a request is read to its end in at most one step per byte.
  msgcore::Tokenizer t(bytes);
  for (size_t step = 0; !t.at_end(); ++step) {
    FUZZ_CHECK(step <= bytes.size());
    size_t before = t.rest().size();
    std::optional<std::string_view> token;
    switch (step % 3) {
      case 0: token = t.word(); break;
      case 1: token = t.keyword(); break;
      default: token = t.field(); break;
    }
    if (!token) {
      FUZZ_CHECK(t.rest().size() == before);
      break;
    }
    FUZZ_CHECK(t.rest().size() < before);
  }
  int number = msgcore::parse_request_number(bytes);
  FUZZ_CHECK(number >= -2147483647);
  size_t total = 0;
  for (std::string_view record : msgcore::split_length_prefixed_records(bytes)) {
    FUZZ_CHECK(record.data() >= bytes.data() &&
               record.data() + record.size() <= bytes.data() + bytes.size());
    total += record.size();
  }
  FUZZ_CHECK(total <= bytes.size());
  return 0;
}
