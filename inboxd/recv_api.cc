// Receive API requests and replies.
#include "inboxd/recv_api.h"

#include <cstring>
#include <ctime>

#include "inboxd/inbox_requests.h"

namespace inboxd {
namespace {

// A further row starts a new chunk when its raw field bytes, the body so far and the layout's row
// overhead reach this sum. With the line layout and a body of 3900 bytes, 175 raw bytes still fit
// (4095) and 176 do not (4096).
constexpr size_t kChunkLimit = 4096;
constexpr size_t kXmlRowOverhead = 205;
constexpr size_t kLineRowOverhead = 20;
// The body never grows past this; a row that would push it further starts
// a new chunk.
constexpr size_t kBodyLimit = 4596;

// Absence needs the word "Nil" because the split drops empty fields; an empty one would shift
// every later field down a place.
std::optional<std::string> filter(const std::string& field) {
  if (field == "Nil") return std::nullopt;
  return field;
}

// Pads but never cuts: 7 gives "07", 100 gives "100".
std::string two_digits(size_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02zu", n);
  return buf;
}

// The line layout has no labels, so a client knows the end flag, unread flag and count by their
// order alone.
std::string build_head(Layout layout, int end, int unread, size_t count) {
  if (layout == Layout::kXml)
    return "<Response_End>" + std::to_string(end) + "</Response_End>\r\n<Unread_Available>" +
           std::to_string(unread) + "</Unread_Available>\r\n<Msg_Count>" + two_digits(count) +
           "</Msg_Count>\r\n";
  return "From: Tessaline iRelay/1.41\r\n" + std::to_string(end) + "\r\n" +
         std::to_string(unread) + "\r\n" + two_digits(count) + "\r\n";
}

// Appends one row as the layout shows it.
void append_row(std::string& out, Layout layout, const RecvRow& r, size_t index) {
  if (layout == Layout::kXml) {
    out.append("<MessageNotification>\r\n<Message_Index>").append(std::to_string(index));
    out.append("</Message_Index>\r\n<ModemNumber>").append(std::to_string(r.modem_number));
    out.append(":").append(r.sim_number).append("</ModemNumber>\r\n<SenderNumber>");
    out.append(r.sender).append("</SenderNumber>\r\n<Date>").append(r.date);
    out.append("</Date>\r\n<Time>").append(r.time).append("</Time>\r\n<EncodingFlag>");
    out.append(encoding_word(r.encoding)).append("</EncodingFlag>\r\n<Message>");
    // Encoding keeps characters such as "<" and "&" in the message from being read as markup; the
    // line layout sends the text as it is.
    out.append(url_encode(r.text)).append("</Message>\r\n</MessageNotification>\r\n");
    return;
  }
  out.append("Msg_index_").append(std::to_string(index)).append("\r\n");
  for (const std::string* field : {&r.sender, &r.date, &r.time}) out.append(*field).append("\r\n");
  out.append(encoding_word(r.encoding)).append("\r\n").append(r.text).append("\r\n");
}

}  // namespace

std::optional<RecvRequest> parse_recv_request(std::string_view bytes, std::string* error,
                                              std::optional<Layout>* layout_seen) {
  std::vector<std::string> f = split_at_chars(up_to_nul(bytes), "^|");
  RecvRequest request;
  size_t i = 0;
  if (i < f.size() && (f[i] == "http" || f[i] == "tcp")) {
    request.layout = f[i] == "http" ? Layout::kXml : Layout::kLines;
    *layout_seen = request.layout;
    ++i;
  }
  if (i >= f.size() || (f[i] != "querycount" && f[i] != "recvmsg")) {
    *error = "unknown receive request ignored";
    return std::nullopt;
  }
  request.command = f[i] == "recvmsg" ? RecvCommand::kRecvMsg : RecvCommand::kQueryCount;
  ++i;
  // The limit plus six filters, or the six alone. This check is what makes the reads up to f[i +
  // 5] below valid: "tcp", "recvmsg" and seven fields give size 9 with i at 2, so exactly 7
  // remain. Surplus fields are ignored.
  size_t wanted = request.command == RecvCommand::kRecvMsg ? 7 : 6;
  if (f.size() - i < wanted) {
    *error = "receive request with missing fields ignored";
    return std::nullopt;
  }
  Selection& s = request.selection;
  if (request.command == RecvCommand::kRecvMsg) {
    // "Nil" is tested before parsing because a malformed number also parses to nothing, and that
    // must refuse the request rather than lift the limit.
    if (f[i] != "Nil") {
      s.limit = parse_decimal(f[i]);
      if (!s.limit) {
        *error = "receive request limit \"" + f[i] + "\" refused";
        return std::nullopt;
      }
    }
    ++i;
  }
  s.number = filter(f[i]);
  s.first_date = filter(f[i + 1]);
  s.last_date = filter(f[i + 2]);
  s.first_time = filter(f[i + 3]);
  s.last_time = filter(f[i + 4]);
  // Texts are stored with their quotes as backquotes; the filter is
  // compared the same way.
  s.text = filter(f[i + 5]);
  if (s.text) s.text = quotes_to_backquotes(*s.text);
  return request;
}

std::string default_last_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%y/%m/%d", &local);
  return buf;
}

const char* encoding_word(int encoding) {
  if (encoding == 1) return "Extended ASCII";
  if (encoding == 2) return "Unicode";
  // Every other value, 0 included, reads as ASCII.
  return "ASCII";
}

namespace {

// The bytes written as %XX: the reserved characters and white space.
struct EncodeTable {
  bool encode[256] = {};
  constexpr EncodeTable() {
    // "%" is in the set so that decoding stays unambiguous. The loop ends at the literal's
    // terminator, so a zero byte is not marked, and neither are bytes from 0x80 up; both pass
    // through unchanged.
    for (const char* c = "\"$&+,/:;=?@ <>#%{}|[]\\^~`\t\n\v\f\r"; *c; ++c)
      encode[static_cast<unsigned char>(*c)] = true;
  }
};
constexpr EncodeTable kEncode;

}  // namespace

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) {
    // A plain char may be negative and would index outside the table. "&" is 0x26, so its high
    // half gives "2", its low half "6", and the output is "%26".
    auto u = static_cast<unsigned char>(c);
    if (kEncode.encode[u]) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<Chunk> build_recv_chunks(const std::vector<RecvRow>& rows, Layout layout) {
  const size_t overhead = layout == Layout::kXml ? kXmlRowOverhead : kLineRowOverhead;
  std::vector<Chunk> chunks;
  std::string body;
  Chunk current;
  size_t in_chunk = 0;
  // Closes the current chunk. The head is built only now because it carries the row count, and all
  // per-chunk state is reset so that the next chunk numbers its rows from 1.
  auto flush = [&](int32_t status, int end, int unread) {
    current.status = status;
    current.text = build_head(layout, end, unread, in_chunk) + body;
    chunks.push_back(std::move(current));
    current = Chunk();
    body.clear();
    in_chunk = 0;
  };
  std::string row;
  for (const RecvRow& r : rows) {
    size_t raw = r.sender.size() + r.date.size() + r.time.size() + r.text.size();
    row.clear();
    append_row(row, layout, r, in_chunk + 1);
    // The first test estimates with unencoded sizes, the second measures the finished row, which
    // URL encoding can make up to three times longer. An empty chunk takes its first row whatever
    // the size, so no chunk is sent without rows while rows remain.
    if (in_chunk > 0 &&
        (raw + body.size() + overhead >= kChunkLimit || body.size() + row.size() > kBodyLimit)) {
      flush(2, 0, 1);
      // The row text contains its index, so it is rebuilt as number 1 of the new chunk.
      row.clear();
      append_row(row, layout, r, 1);
    }
    body += row;
    current.rowids.push_back(r.rowid);
    ++in_chunk;
  }
  // Runs even without rows, so the result always has a final chunk; an empty selection gives count
  // "00" with the unread flag 0.
  flush(3, 1, rows.empty() ? 0 : 1);
  return chunks;
}

std::string build_count_text(long count) { return "Count:" + std::to_string(count); }

std::string build_reply_header(int32_t status, size_t length) {
  return host_int32(status) + host_int32(static_cast<int32_t>(length));
}

std::string with_terminator(std::string_view text) {
  std::string out(text);
  // The zero counts in size(): "Count:3" grows from 7 to 8 bytes.
  out += '\0';
  return out;
}

}  // namespace inboxd
