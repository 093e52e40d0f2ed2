// The listing files the stores answer a page request with: the rows of one
// page in a fresh file under /var/tmp, which the page generator reads and
// deletes, and the reply datagram that names it.
//
// Listing file: per row a 32-bit length L (host byte order), then L bytes:
// the column values joined by "^|^" (no separator after the last, no
// terminator). Reply: "<count> <appliance path of the file>" and a zero
// byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/result.h"

namespace stores {

// A page of rows: column values, nothing for NULL.
using Rows = std::vector<std::vector<std::optional<std::string>>>;

// One row of a listing file: the values joined by "^|^", cut before the
// first missing (NULL) value, behind a 32-bit length. A "^|" inside a value
// that would join a "^" into a separator is written "^ |", so that the row
// always splits into its values.
std::string build_listing_row(const std::vector<std::optional<std::string>>& values);
// "%d %s" with its terminator.
std::string build_listing_reply(long count, std::string_view appliance_path);

// Writes the rows to a fresh /var/tmp/storeXXXXXX file, readable by all,
// and sends the reply naming it and count from socket_fd to the Unix
// socket at reply_socket (an appliance path). A file whose reply could not
// be sent is removed. Fails, saying why, when the file cannot be written
// or the reply not sent.
smsgw::Status reply_with_listing(int socket_fd, const char* reply_socket, const Rows& rows,
                                 long count);

}  // namespace stores
