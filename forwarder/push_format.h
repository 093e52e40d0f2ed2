// The bytes the forwarder sends to the customer's server, as pure functions:
// a record cut to its widths, the XML document of a batch with its escaping,
// the URL encoding of the form body, the HTTP request, the TCP message, the
// failure context of the logs and the password mask of every log copy.
//
// HTTP request (each line ends with CR LF):
//   POST /<default page> HTTP/1.1
//   HOST: <host name>:<port>
//   User-Agent: Tessaline iRelay/1.41
//   Accept: text/xml, application/xml, ... */*
//   Accept-Language / Accept-Encoding / Accept-Charset / Keep-Alive /
//   Connection / Content-Type: application/x-www-form-urlencoded
//   Content-Length: <body length + 2>
//   <empty line>
//   <body>  then CR LF
// Body: "XMLDATA=" (or "username=U&password=P&XMLDATA=" with authentication),
// then the URL-encoded XML document:
//   <?xml version="1.0" encoding="ISO-8859-1"?>  <Response>
//   per record <MessageNotification> <ModemNumber> <SenderNumber> <Date>
//   <Time> <Message> </MessageNotification>  (a single record pushed on its
//   own puts <Message> before <Date>)  </Response>, every item ending CR LF.
//
// TCP message:
//   From: Tessaline iRelay/1.41 CR LF
//   Authentication: ON|OFF CR LF
//   Data-Length: <data length + 2> CR LF
//   CR LF
//   <data>: user name CR LF password CR LF (authentication) or one CR LF
//   (none; left out for a single record), then per record the modem field,
//   sender, date, time and text, each ending CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/forward_file.h"

namespace forwarder {

inline constexpr const char* kProduct = "Tessaline iRelay";
inline constexpr const char* kVersion = "1.41";

// Widths of a record's fields as they are pushed.
inline constexpr size_t kSenderWidth = 53;
inline constexpr size_t kModemWidth = 99;
inline constexpr size_t kDateWidth = 19;
inline constexpr size_t kTimeWidth = 19;
inline constexpr size_t kTextWidth = 303;
inline constexpr size_t kEscapedTextWidth = 805;
inline constexpr size_t kFailureContextWidth = 511;

// A record as it is pushed: every field cut to its width, the text to its
// first line (up to the first CR LF).
struct PushRecord {
  std::string modem, sender, date, time, text;
};
PushRecord fill_header_message_details(const smsgw::link::ForwardRecord& record);

// "%" "&" "<" ">" as character references, at most 805 characters (an
// escape is never cut in half).
std::string xml_escape(std::string_view text);
// The reserved characters and white space as "%XX" (uppercase), every
// other byte as it is.
std::string url_encode(std::string_view text);
// Every occurrence of the password shown as asterisks.
std::string mask_password(std::string_view text, std::string_view password);

// What a batch is sent with.
struct BatchOptions {
  bool http = true;
  bool authentication = false;
  std::string username{};
  std::string password{};
  bool single = false;  // one record pushed on its own, outside any file
};

// One batch of at most two records and everything built from it.
class Batch {
 public:
  explicit Batch(BatchOptions options) : options_(std::move(options)) {}

  void add(const PushRecord& record);
  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const PushRecord& last() const { return records_.back(); }

  // HTTP: the form body before encoding (prefix and XML document), as the
  // logs show it, and as it is sent.
  std::string form_body() const;
  std::string http_body() const;
  // TCP: the data after the head.
  std::string tcp_data() const;
  // The records for the failure log (at most 511 characters).
  const std::string& failure_context() const { return context_; }
  // The body the logs show: the form body (HTTP) or the data (TCP).
  std::string logged_body() const { return options_.http ? form_body() : tcp_data(); }

 private:
  std::string prefix() const;
  std::string xml_document() const;

  BatchOptions options_;
  std::vector<PushRecord> records_;
  std::string context_;
};

// Where a request goes.
struct ServerAddress {
  std::string hostname;
  int port = 80;
  std::string default_page;
};

std::string build_http_request(const ServerAddress& server, std::string_view body);
std::string build_tcp_message(bool authentication, std::string_view data);

}  // namespace forwarder
