// Building what is pushed.
#include "forwarder/push_format.h"


namespace forwarder {
namespace {

// Turns forwarded records into the exact bytes of a push and into the copies the logs show. A
// record is first cut to its widths; Batch then collects records and builds an HTTP form body or
// TCP data from them, and the two build functions put the head in front. On the HTTP path the text
// goes through xml_escape first and url_encode second. Nothing here does I/O, and the only state
// is what a Batch holds.
constexpr std::string_view kCrLf = "\r\n";

std::string cut(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

bool url_reserved(unsigned char c) {
  static constexpr std::string_view kReserved = "\"$&+,/:;=?@ <>#%{}|[]\\^~`";
  return kReserved.find(static_cast<char>(c)) != std::string_view::npos || c == '\t' ||
         c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void append_item(std::string& out, std::string_view tag, std::string_view value) {
  out.append("<").append(tag).append(">").append(value).append("</").append(tag).append(">");
  out.append(kCrLf);
}

}  // namespace

PushRecord fill_header_message_details(const smsgw::link::ForwardRecord& record) {
  std::string_view text = record.text;
  // Without a CR LF, find gives npos and the whole text stays; a lone LF does not end it. The line
  // is chosen before the width cut, so the 303 bytes are counted within the first line.
  text = text.substr(0, text.find(kCrLf));
  return {cut(record.modem, kModemWidth), cut(record.sender, kSenderWidth),
          cut(record.date, kDateWidth), cut(record.time, kTimeWidth), cut(text, kTextWidth)};
}

std::string xml_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    std::string_view piece(&c, 1);
    if (c == '%') piece = "&#37;";
    else if (c == '&') piece = "&amp;";
    else if (c == '<') piece = "&lt;";
    else if (c == '>') piece = "&gt;";
    // The piece is tested whole: at 801 characters an ampersand needs 5 more and would make 806,
    // so the loop ends and the rest of the text is dropped, even if a shorter character would
    // still fit.
    if (out.size() + piece.size() > kEscapedTextWidth) break;
    out.append(piece);
  }
  return out;
}

std::string url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (!url_reserved(c)) {
      out += ch;
      continue;
    }
    out += '%';
    // The unsigned copy keeps both table indexes within 0 to 15: '<' is 0x3C, giving 3 and 12, so
    // "%3C".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string mask_password(std::string_view text, std::string_view password) {
  std::string out(text);
  // An empty password is found at every position and the search would not move on, so the loop
  // below would never end.
  if (password.empty()) return out;
  for (size_t at = out.find(password); at != std::string::npos;
       at = out.find(password, at + password.size()))
    out.replace(at, password.size(), password.size(), '*');
  return out;
}

void Batch::add(const PushRecord& record) {
  if (records_.empty()) context_.clear();
  records_.push_back(record);
  context_ += "FROM:" + record.sender + "\r\nDATE:" + record.date + "\r\nTIME:" + record.time +
              "\r\nSMS:" + record.text + "\r\n";
  // At full widths one record takes 421 characters (394 of fields, 27 of labels and line ends), so
  // the first fits whole and a full second one is cut after 90.
  if (context_.size() > kFailureContextWidth) context_.resize(kFailureContextWidth);
}

std::string Batch::prefix() const {
  if (!options_.authentication) return "XMLDATA=";
  return "username=" + options_.username + "&password=" + options_.password + "&XMLDATA=";
}

std::string Batch::xml_document() const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Response>\r\n";
  for (const PushRecord& r : records_) {
    xml.append("<MessageNotification>").append(kCrLf);
    append_item(xml, "ModemNumber", r.modem);
    append_item(xml, "SenderNumber", r.sender);
    if (options_.single) append_item(xml, "Message", xml_escape(r.text));
    append_item(xml, "Date", r.date);
    append_item(xml, "Time", r.time);
    if (!options_.single) append_item(xml, "Message", xml_escape(r.text));
    xml.append("</MessageNotification>").append(kCrLf);
  }
  xml.append("</Response>").append(kCrLf);
  return xml;
}

std::string Batch::form_body() const { return prefix() + xml_document(); }

// The prefix stays outside url_encode, which would turn the form's own "&" and "=" separators into
// escapes.
std::string Batch::http_body() const { return prefix() + url_encode(xml_document()); }

std::string Batch::tcp_data() const {
  std::string data;
  if (options_.authentication)
    data.append(options_.username).append(kCrLf).append(options_.password).append(kCrLf);
  else if (!options_.single)
    data.append(kCrLf);
  // An empty field still writes its CR LF, so the fields after it keep their place.
  for (const PushRecord& r : records_)
    for (const std::string* field : {&r.modem, &r.sender, &r.date, &r.time, &r.text})
      data.append(*field).append(kCrLf);
  return data;
}

std::string build_http_request(const ServerAddress& server, std::string_view body) {
  std::string out;
  out.reserve(body.size() + 512);
  out.append("POST /").append(server.default_page).append(" HTTP/1.1\r\n");
  out.append("HOST: ").append(server.hostname).append(":").append(std::to_string(server.port));
  out.append(kCrLf);
  out.append("User-Agent: ").append(kProduct).append("/").append(kVersion).append(kCrLf);
  out.append(
      "Accept: text/xml, application/xml, application/xhtml+xml,text/html;q=0.9,"
      "text/plain;q=0.8,image/png, */*\r\n"
      "Accept-Language: en-us; en;q=0.50\r\n"
      "Accept-Encoding: gzip, deflate\r\n"
      "Accept-Charset: ISO-8859-1, utf-8;q=0.7, *;q=0.7\r\n"
      "Keep-Alive: 300\r\n"
      "Connection: keep-alive\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n");
  // The CR LF appended after the body counts as part of it: a body of 100 bytes is announced as
  // 102.
  out.append("Content-Length: ").append(std::to_string(body.size() + 2)).append(kCrLf);
  out.append(kCrLf).append(body).append(kCrLf);
  return out;
}

std::string build_tcp_message(bool authentication, std::string_view data) {
  std::string out = std::string("From: ") + kProduct + "/" + kVersion + "\r\n";
  out.append("Authentication").append(authentication ? ": ON" : ": OFF").append(kCrLf);
  out.append("Data-Length: ").append(std::to_string(data.size() + 2)).append(kCrLf);
  out.append(kCrLf).append(data);
  return out;
}

}  // namespace forwarder
