// Building the MIME message of a notification mail.
#include "mailer/mime_message.h"

#include <functional>
#include <new>

#include "mailer/base64.h"

namespace mailer {
namespace {

// Appends one part of the message; a failed allocation names the part.
bool add(BuiltMessage& out, const char* failed_part, const std::function<void(std::string&)>& part) {
  // The part runs inside the try, so temporaries it allocates are covered as well. Text added by
  // earlier parts remains after a failure, which is why a caller must look at failed_part before
  // using the text.
  try {
    part(out.text);
    return true;
  } catch (const std::bad_alloc&) {
    out.failed_part = failed_part;
    return false;
  }
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) text += ',';
    text += items[i];
  }
  return text;
}

std::string wrapped(const std::string& bytes) { return wrap_base64(base64_encode(bytes)); }

}  // namespace

BuiltMessage build_message(const MailMessage& mail, long seconds) {
  BuiltMessage out;
  std::string to, boundary;
  bool ok =
      add(out, "message - from\n", [&](std::string& m) { m += "From: " + mail.sender + "\r\n"; }) &&
      add(out, "message - to 1\n", [&](std::string&) { to = joined(mail.recipients); }) &&
      add(out, "message - to 2\n", [&](std::string& m) { m += "To: " + to + "\r\n"; }) &&
      add(out, "message - subject\n", [&](std::string& m) {
        m += "Subject: " + (mail.subject.empty() ? std::string("(No Subject)") : mail.subject) + "\r\n";
      });
  // The "&&" chain stops at the first failure, so failed_part names the part that failed first.
  if (!ok) return out;

  if (mail.attachments.empty()) {
    if (!mail.body.empty())
      add(out, "message - text\n", [&](std::string& m) {
        m += "Content-Type: text/plain; charset=us-ascii\r\n";
        // The second "\r\n" is the blank line that ends the headers; without it the encoded text
        // would be read as more headers.
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        // An encoded body of 284 characters (211 to 213 bytes) is four full lines and already ends
        // with a break; this one then adds an empty line, which base64 decoding skips.
        m += wrapped(mail.body) + "\r\n";
      });
    return out;
  }

  // A delimiter line starts with "--", and "-" is not in the base64 alphabet, so no line of
  // encoded content can be taken for a boundary.
  ok = add(out, "bound\n", [&](std::string&) { boundary = "AA" + std::to_string(seconds) + "BB"; }) &&
       add(out, "ctype\n", [&](std::string& m) {
         m += "MIME-Version: 1.0\r\n";
         m += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n\r\n";
       }) &&
       (mail.body.empty() || add(out, "message - text\n", [&](std::string& m) {
          m += "--" + boundary + "\r\n";
          m += "Content-Type: text/plain; charset=\"us-ascii\"\r\n";
          m += "Content-Transfer-Encoding: base64\r\n\r\n";
          m += wrapped(mail.body) + "\r\n";
        }));
  for (const Attachment& a : mail.attachments) {
    // Once a part has failed, ok stays false and the remaining attachments are passed over.
    ok = ok && add(out, "att\n", [&](std::string& m) {
           m += "\r\n--" + boundary + "\r\n";
           m += "Content-Type: application/octet-stream; name=\"" + a.name + "\"\r\n";
           m += "Content-Transfer-Encoding: base64\r\n";
           m += "Content-Disposition: attachment; filename=\"" + a.name + "\"\r\n\r\n";
           m += wrapped(a.content) + "\r\n";
         });
  }
  // The "--" after the boundary marks the end of the last part. The result of add() can be
  // dropped, as a failure is already recorded in out.
  if (ok) add(out, "end\n", [&](std::string& m) { m += "\r\n--" + boundary + "--\r\n"; });
  return out;
}

std::string envelope_address(const std::string& address) {
  size_t open = address.find('<');
  if (open == std::string::npos) return address;
  size_t close = address.find('>', open + 1);
  // In "Ops <a@x>" the brackets are at 4 and 8, so 8 - 4 - 1 = 3 characters are taken. Without a
  // ">" the rest of the text is the address.
  return address.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

}  // namespace mailer
