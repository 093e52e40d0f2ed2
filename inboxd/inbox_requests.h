// The byte formats that inboxd reads and writes, as pure functions: the
// store header and the received-message datagram from msgcore, the listing
// and clearing requests of the pages and the configuration manager, the
// listing file and its reply, the forward file records and notice for the
// forwarder, the counts file and the old flat inbox files.
//
// Store socket (/var/run/INBOXSQL_SMS): the header and the received
// message are the link's (common-quillon/link/inbox_socket.h and
// msgcore_socket.h); here is what inboxd accepts of them.
//
// Listing file: per row a 32-bit length L, then L bytes: the column values
// joined by "^|^" (no separator after the last, no terminator).
//
// Forward file: see common-quillon/link/forward_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common-quillon/link/forward_file.h"

namespace inboxd {

inline constexpr int kMaxModems = 8;
inline constexpr const char* kForwardFile = smsgw::link::kForwardFilePath;

// The text up to the first zero byte (datagrams carry their terminator).
std::string_view up_to_nul(std::string_view bytes);

// Splits at every one of the characters in separators; empty fields vanish.
std::vector<std::string> split_at_chars(std::string_view text, std::string_view separators);

// Splits at the whole delimiter; a last piece without delimiter is kept
// when it is not empty.
std::vector<std::string> split_at_text(std::string_view text, std::string_view delimiter);

// A non-negative decimal number filling the whole word; nothing otherwise.
std::optional<long> parse_decimal(std::string_view word);

// Every single quote turned into a backquote, as the stores keep texts.
std::string quotes_to_backquotes(std::string_view text);

// --- Store socket --------------------------------------------------------

struct ReceivedMessage {
  int modem_index = 0;  // 0..7; the stored modem number is one more
  std::string sender;
  std::string date;
  std::string time;
  std::string text;
  int encoding = 0;
};

// The message datagram after a type 1 header, read with the link's parser.
// Nothing, with *error set, for five fields or fewer, a modem index byte
// above 7, or a missing "SMSG" head. An encoding other than 0, 1 or 2
// counts as 7-bit text (0).
std::optional<ReceivedMessage> parse_received_message(std::string_view bytes, std::string* error);

// --- Listing and clearing (/var/run/INBOXSQL_HTML_CM) --------------------

struct DisplayRequest {
  int modem = 0;  // modem number 1..8
  long first = 1;  // first row wanted, from 1
};
struct ClearRequest {
  int modem = 0;
};
using PageRequest = std::variant<DisplayRequest, ClearRequest>;

// "display m f" or "clear m"; nothing, with *error set, for anything else:
// an unknown word, a modem that is not a decimal number from 1 to 8, a
// first row that is not a decimal number.
std::optional<PageRequest> parse_page_request(std::string_view bytes, std::string* error);

// One row of a listing file: the values joined by "^|^", cut before the
// first missing (NULL) value, behind a 32-bit length.
std::string build_listing_row(const std::vector<std::optional<std::string>>& values);
// "%d %s" with its terminator.
std::string build_listing_reply(long count, std::string_view appliance_path);

// --- Forwarder link ------------------------------------------------------

// The SIM's own number as the forward record shows it: "NA" for a missing,
// empty or single-blank value.
std::string forward_sim_text(const std::optional<std::string>& sim_number);
// The forward records, the notice and the forwarder's requests are the
// link's (common-quillon/link/forward_file.h, forwarder_socket.h).

// --- Counts file (/var/run/inbox_count) ----------------------------------

using ModemCounts = std::array<int32_t, kMaxModems>;
std::string build_counts_file(const ModemCounts& counts);

// --- Old flat inbox files (/var/Inbox/smsinbox*.dat) ---------------------

struct FlatRecord {
  std::string sender;
  std::string date;
  std::string time;
  std::string text;
};
// Records of a 32-bit length and that many bytes of "^|^"-separated fields;
// a length of 0 or one beyond the end ends the file; records with fewer
// than four fields are skipped.
std::vector<FlatRecord> parse_flat_inbox(std::string_view bytes);

// 32-bit integers in host byte order.
std::string host_int32(int32_t value);
std::optional<int32_t> read_host_int32(std::string_view bytes, size_t offset);

}  // namespace inboxd
