// The notification mail as it goes after DATA, built from its parts by a
// pure function.
//
//   From: <sender>
//   To: <recipients joined by ",">
//   Subject: <subject, or "(No Subject)">
// then, without attachments, a single text part (no MIME-Version line):
//   Content-Type: text/plain; charset=us-ascii
//   Content-Transfer-Encoding: base64
//   <blank line, the body in wrapped base64, "\r\n">
// or, with attachments, a multipart/mixed message with the boundary
// "AA<seconds>BB": the text part, then one application/octet-stream part
// per attachment named by its base name, then the closing boundary.
// Every header line ends with "\r\n".
#pragma once

#include <string>
#include <vector>

namespace mailer {

struct Attachment {
  std::string name;     // base name, as the headers give it
  std::string content;  // the whole file
};

struct MailMessage {
  std::string sender;
  std::vector<std::string> recipients;
  std::string subject;  // empty: "(No Subject)"
  std::string body;     // empty: the message ends after the headers
  std::vector<Attachment> attachments;
};

struct BuiltMessage {
  std::string text;
  // The diagnostic naming the part that could not be built ("message -
  // from\n", ..., "att\n", "end\n"), or null.
  const char* failed_part = nullptr;
};

// seconds gives the boundary's number (the current time when sent).
BuiltMessage build_message(const MailMessage& mail, long seconds);

// The address an SMTP command takes: the text between "<" and the next
// ">" when there is a "<", else the whole text.
std::string envelope_address(const std::string& address);

}  // namespace mailer
