// Fuzz target: what the forwarder reads from outside: forward files and
// their records, the datagrams on its socket, and the customer server's
// response header; and what it builds from a record (widths, escaping,
// URL encoding).
#include <cstdint>
#include <string_view>

#include "common-quillon/link/forward_file.h"
#include "common-quillon/link/forwarder_socket.h"
#include "forwarder/push_format.h"
#include "forwarder/reply.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// One input is put through the readers and builders of forwarded messages, and the first property
// that does not hold aborts the run. The entry point cuts the bytes into records and gives each to
// check_record, then the whole input as one more. check_record parses a record, writes it back and
// parses it again, then builds the pushed form and a batch from it. The datagram parsers and the
// response header reader get the same raw bytes afterwards.
void check_record(std::string_view text) {
  using namespace smsgw::link;
  auto record = parse_forward_record(text);
  if (!record) return;
  // A record without "^|^" inside a field writes back to the same fields.
  std::string again_text;
  // The order of this list is the field order of a record, and the last field gets a separator
  // too; two fields swapped here would fail the comparison below.
  for (const std::string* f : {&record->modem, &record->sender, &record->date, &record->time,
                               &record->text})
    again_text.append(*f).append("^|^");
  auto again = parse_forward_record(again_text);
  FUZZ_CHECK(again && again->modem == record->modem && again->sender == record->sender &&
             again->date == record->date && again->time == record->time &&
             again->text == record->text);

  forwarder::PushRecord pushed = forwarder::fill_header_message_details(*record);
  FUZZ_CHECK(pushed.sender.size() <= forwarder::kSenderWidth);
  FUZZ_CHECK(pushed.modem.size() <= forwarder::kModemWidth);
  FUZZ_CHECK(pushed.text.size() <= forwarder::kTextWidth);
  FUZZ_CHECK(pushed.text.find("\r\n") == std::string::npos);
  FUZZ_CHECK(forwarder::xml_escape(pushed.text).size() <= forwarder::kEscapedTextWidth);
  forwarder::Batch batch({});
  batch.add(pushed);
  batch.add(pushed);
  FUZZ_CHECK(batch.failure_context().size() <= forwarder::kFailureContextWidth);
  std::string body = batch.http_body();
  FUZZ_CHECK(body.find_first_of(" <>\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view text : smsgw::link::split_forward_file(bytes)) {
    // A piece has to be a view into the input itself; an empty piece at the very end still passes,
    // since both bounds are inclusive.
    FUZZ_CHECK(text.data() >= bytes.data() && text.data() + text.size() <= bytes.data() + size);
    check_record(text);
  }
  check_record(bytes);

  (void)smsgw::link::parse_forwarder_message(bytes);
  (void)smsgw::link::parse_data_request(bytes);
  if (auto pushed = smsgw::link::parse_pushed_records(bytes)) {
    // The rebuilt datagram may differ in its bytes: what must survive is the first record and the
    // count.
    auto again = smsgw::link::parse_pushed_records(smsgw::link::build_pushed_records(*pushed));
    FUZZ_CHECK(again && again->first == pushed->first && again->count == pushed->count);
  }

  forwarder::HeaderReader reader;
  // Input that ends before the reader reports completion leaves a partial header, which is
  // measured and evaluated all the same.
  for (char c : bytes)
    if (reader.feed(c)) break;
  FUZZ_CHECK(reader.header().size() <= forwarder::kMaxResponseHeader);
  forwarder::HttpVerdict verdict = forwarder::evaluate_http_header(reader.header());
  FUZZ_CHECK(!verdict.delivered || verdict.status_ok);
  return 0;
}
