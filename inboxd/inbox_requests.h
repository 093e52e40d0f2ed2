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
// Listing file: see stores/listing_file.h.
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
#include "stores/listing_file.h"
#include "stores/store_text.h"

namespace inboxd {

// The text rules and the listing file are the stores' own, shared with
// outboxd.
using stores::build_listing_reply;
using stores::build_listing_row;
using stores::host_int32;
using stores::parse_decimal;
using stores::quotes_to_backquotes;
using stores::read_host_int32;
using stores::split_at_chars;
using stores::split_at_text;
using stores::up_to_nul;

inline constexpr int kMaxModems = 8;
inline constexpr const char* kForwardFile = smsgw::link::kForwardFilePath;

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

}  // namespace inboxd
