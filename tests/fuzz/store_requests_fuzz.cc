// Fuzz target: the inbox and outbox stores' request datagrams, outboxd's
// record files, the old flat files both stores import, and the rows of the
// listing files they write.
#include <cstdint>
#include <string>
#include <string_view>

#include "inboxd/inbox_requests.h"
#include "stores/listing_file.h"
#include "stores/store_text.h"
#include "outboxd/outbox_requests.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;

  (void)inboxd::parse_received_message(bytes, &error);
  (void)inboxd::parse_page_request(bytes, &error);
  (void)inboxd::parse_flat_inbox(bytes);

  // A record path names a file directly in /tmp or /var/tmp, nothing else.
  if (auto request = outboxd::parse_outbox_request(bytes, &error)) {
    if (auto* add = std::get_if<outboxd::AddRequest>(&*request)) {
      std::string_view path = add->path;
      size_t dir = path.starts_with("/tmp/") ? 5 : path.starts_with("/var/tmp/") ? 9 : 0;
      FUZZ_CHECK(dir != 0);
      std::string_view name = path.substr(dir);
      FUZZ_CHECK(!name.empty() && name != "." && name != ".." &&
                 name.find('/') == std::string_view::npos);
    }
  }
  (void)outboxd::parse_record_file(bytes, &error);
  for (auto layout : {outboxd::FlatLayout::kPlain, outboxd::FlatLayout::kWithIds,
                      outboxd::FlatLayout::kWithHeaderAndIds})
    (void)outboxd::parse_flat_outbox(bytes, layout, "admin");
  (void)outboxd::parse_user_names(bytes);

  // A listing row keeps its fields apart whatever they hold: the input cut
  // at its zero bytes gives the fields.
  std::vector<std::optional<std::string>> fields;
  for (const std::string& f : stores::split_at_chars(bytes, std::string_view("\0", 1)))
    fields.emplace_back(f);
  std::string row = stores::build_listing_row(fields);
  FUZZ_CHECK(row.size() >= 4);
  return 0;
}
