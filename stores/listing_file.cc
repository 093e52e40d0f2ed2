// Listing rows, the listing file and its reply.
#include "stores/listing_file.h"

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "stores/store_text.h"

namespace stores {

namespace {

// A value as it goes into a row: a "^|" that a "^" or the end of the value
// follows gets a blank between its two characters, so that no "^|^" inside
// a value (or made with the separator after it) splits the row. Any other
// text is kept as it is; the database keeps the text as it came.
void append_value(std::string& row, std::string_view value) {
  for (size_t at = 0; at < value.size(); ++at) {
    row += value[at];
    bool half_separator = value[at] == '^' && at + 1 < value.size() && value[at + 1] == '|' &&
                          (at + 2 == value.size() || value[at + 2] == '^');
    if (half_separator) row += ' ';
  }
}

}  // namespace

std::string build_listing_row(const std::vector<std::optional<std::string>>& values) {
  std::string row;
  for (size_t i = 0; i < values.size() && values[i]; ++i) {
    if (i) row += "^|^";
    append_value(row, *values[i]);
  }
  return host_int32(static_cast<int32_t>(row.size())) + row;
}

std::string build_listing_reply(long count, std::string_view appliance_path) {
  std::string out = std::to_string(count) + " " + std::string(appliance_path);
  out += '\0';
  return out;
}

smsgw::Status reply_with_listing(int socket_fd, const char* reply_socket, const Rows& rows,
                                 long count) {
  std::string bytes;
  for (const auto& row : rows) bytes += build_listing_row(row);
  auto path = smsgw::write_unique_file("/var/tmp/storeXXXXXX", bytes);
  if (!path) return smsgw::Status::fail("cannot write a listing file under /var/tmp");
  if (smsgw::unix_send_to(socket_fd, reply_socket, build_listing_reply(count, *path)))
    return smsgw::Status::ok();
  (void)smsgw::remove_file(*path);
  return smsgw::Status::fail(std::string("cannot send the listing reply to ") + reply_socket);
}

}  // namespace stores
