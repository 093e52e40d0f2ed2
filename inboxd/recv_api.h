// The receive API of the inbox, as pure functions: the requests of the API
// service on /var/run/SQL_RECVAPI, the selection they ask for, and the
// replies to /var/run/SQL_RECVAPI_TEMP in the XML layout (HTTP clients) or
// the line layout (TCP clients), cut into chunks of about 4 KB.
//
// Request: ["http^|^" | "tcp^|^"] command "^|^" fields..., split at the
// characters "^" and "|" (empty fields vanish); "Nil" is an absent filter.
//
//   | command    | fields                                               |
//   |------------|------------------------------------------------------|
//   | querycount | number, first date, last date, first time, last time, text |
//   | recvmsg    | limit, then the same six                             |
//
// Reply: a datagram of two 32-bit integers (status, length), then one
// datagram of that many text bytes followed by a zero byte. Status 3 ends
// the reply, status 2 says more chunks follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inboxd {

enum class Layout { kXml, kLines };

// The filters of a request; nothing means the filter is absent.
struct Selection {
  std::optional<std::string> number;
  std::optional<std::string> first_date;
  std::optional<std::string> last_date;
  std::optional<std::string> first_time;
  std::optional<std::string> last_time;
  std::optional<std::string> text;
  std::optional<long> limit;  // recvmsg only
};

enum class RecvCommand { kQueryCount, kRecvMsg };

struct RecvRequest {
  std::optional<Layout> layout;  // the prefix, when given
  RecvCommand command = RecvCommand::kQueryCount;
  Selection selection;
};

// Nothing, with *error set, for an unknown command, missing fields or a
// limit that is not a decimal number. *layout_seen is set to the prefix
// even when the rest is refused.
std::optional<RecvRequest> parse_recv_request(std::string_view bytes, std::string* error,
                                              std::optional<Layout>* layout_seen);

// The bounds that apply when none is given: today's date as yy/mm/dd and
// the last time of the day.
std::string default_last_date();  // from the local clock
inline constexpr const char* kDefaultLastTime = "23:59:59";

// One row as the reply shows it.
struct RecvRow {
  int64_t rowid = 0;
  int modem_number = 0;
  std::string sim_number;  // empty when not set
  std::string sender;
  std::string date;
  std::string time;
  std::string text;
  int encoding = 0;
};

// "ASCII", "Extended ASCII" or "Unicode".
const char* encoding_word(int encoding);
// The text with the reserved characters and white space as %XX.
std::string url_encode(std::string_view text);

struct Chunk {
  int32_t status = 3;  // 2 more follow, 3 last
  std::string text;
  std::vector<int64_t> rowids;  // the rows this chunk carries
};

// Cuts the rows into the chunks of a recvmsg reply.
std::vector<Chunk> build_recv_chunks(const std::vector<RecvRow>& rows, Layout layout);

// "Count:%d".
std::string build_count_text(long count);

// The two datagrams of one reply: header and text with its terminator.
std::string build_reply_header(int32_t status, size_t length);
std::string with_terminator(std::string_view text);

}  // namespace inboxd
