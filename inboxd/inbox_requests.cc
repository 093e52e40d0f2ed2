// Pure build and parse functions of inboxd's datagrams and files.
#include "inboxd/inbox_requests.h"

#include <cstring>

#include "common-quillon/link/inbox_socket.h"
#include "common-quillon/link/msgcore_socket.h"

namespace inboxd {

// Turns raw datagram and file bytes into typed values and back, holding no state. The parsers of
// datagrams return nothing on refusal and leave a text in *error for the caller to log;
// parse_page_request() passes its pointer on to parse_modem_number(), so the text tells which
// check failed. parse_flat_inbox() has no error and gives what it could read before the first bad
// length.
std::optional<ReceivedMessage> parse_received_message(std::string_view bytes, std::string* error) {
  auto sms = smsgw::link::parse_received_sms(smsgw::link::parse_store_message(bytes));
  if (!sms) {
    *error = sms.error() + " ignored";
    return std::nullopt;
  }
  if (sms->modem >= kMaxModems) {
    *error = "received message for modem index " + std::to_string(sms->modem) + " ignored";
    return std::nullopt;
  }
  char encoding = sms->encoding;
  // The encoding arrives as a character: '2' becomes 2, while '7' or a letter becomes 0 and the
  // message is still accepted.
  return ReceivedMessage{sms->modem, sms->sender, sms->date, sms->time, sms->text,
                         encoding >= '0' && encoding <= '2' ? encoding - '0' : 0};
}

namespace {

std::optional<int> parse_modem_number(std::string_view word, std::string* error) {
  auto modem = parse_decimal(word);
  if (!modem || *modem < 1 || *modem > kMaxModems) {
    *error = "modem number \"" + std::string(word) + "\" refused";
    return std::nullopt;
  }
  return static_cast<int>(*modem);
}

}  // namespace

std::optional<PageRequest> parse_page_request(std::string_view bytes, std::string* error) {
  std::string_view text = up_to_nul(bytes);
  if (text.starts_with("display ")) {
    std::vector<std::string> words = split_at_chars(text.substr(8), " ");
    if (words.size() < 2) {
      *error = "display request without modem and row refused";
      return std::nullopt;
    }
    auto modem = parse_modem_number(words[0], error);
    if (!modem) return std::nullopt;
    auto first = parse_decimal(words[1]);
    if (!first) {
      *error = "display row \"" + words[1] + "\" refused";
      return std::nullopt;
    }
    // A row below 1 is raised to 1, because the store subtracts 1 to get its offset.
    return DisplayRequest{*modem, *first < 1 ? 1 : *first};
  }
  if (text.starts_with("clear ")) {
    auto modem = parse_modem_number(text.substr(6), error);
    if (!modem) return std::nullopt;
    return ClearRequest{*modem};
  }
  *error = "unknown request \"" + std::string(text.substr(0, 40)) + "\" ignored";
  return std::nullopt;
}

std::string forward_sim_text(const std::optional<std::string>& sim_number) {
  if (!sim_number || sim_number->empty() || *sim_number == " ") return "NA";
  return *sim_number;
}

std::string build_counts_file(const ModemCounts& counts) {
  std::string out;
  for (int32_t c : counts) out += host_int32(c);
  return out;
}

std::vector<FlatRecord> parse_flat_inbox(std::string_view bytes) {
  std::vector<FlatRecord> records;
  size_t pos = 0;
  while (auto length = read_host_int32(bytes, pos)) {
    pos += 4;
    // With 10 bytes and a length of 7, only 6 bytes follow the length, so reading stops and the
    // earlier records are kept.
    if (*length <= 0 || static_cast<size_t>(*length) > bytes.size() - pos) break;
    std::string_view record = up_to_nul(bytes.substr(pos, static_cast<size_t>(*length)));
    // Moves by the stated length, even when a NUL ended the text sooner, so that the next length
    // is read from its proper place.
    pos += static_cast<size_t>(*length);
    std::vector<std::string> f = split_at_text(record, "^|^");
    if (f.size() < 4) continue;
    records.push_back({f[0], f[1], f[2], f[3]});
  }
  return records;
}

}  // namespace inboxd
