// The SMTP dialogue of one delivery as an explicit state machine, apart
// from the socket that carries it:
//
//   step           sends                          expects
//   greeting       (nothing)                      220
//   helo           "HELO <unit host>"             250
//   auth_login     "auth login"                   334   only with a password
//   auth_user      base64 of the user             334
//   auth_password  base64 of the password         235
//   mail_from      "mail from: <sender address>"  250
//   rcpt_to        "rcpt to: <address>", each     250
//   data           "data"                         354
//   message        the message, "\r\n.\r\n"       250
//   quit           "quit"                         (no reply is read)
//
// Every command ends with "\r\n". A reply succeeds when it begins with the
// expected code; any other reply, or none, fails the step: the session
// ends in `failed` with the step's diagnostic and "quit" is not sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mailer {

enum class SmtpStep {
  greeting, helo, auth_login, auth_user, auth_password,
  mail_from, rcpt_to, data, message, quit, done, failed
};

struct SmtpEnvelope {
  std::string helo_name;
  std::string sender;                   // as configured; the address is taken from it
  std::vector<std::string> recipients;  // likewise
  std::string user, password;           // no AUTH step when password is empty
  std::string message;                  // the text after DATA
};

class SmtpSession {
 public:
  explicit SmtpSession(SmtpEnvelope envelope) : env_(std::move(envelope)) {}

  SmtpStep step() const { return step_; }
  // True once the dialogue is over, delivered or not.
  bool finished() const { return step_ == SmtpStep::done || step_ == SmtpStep::failed; }

  // The bytes to send for the current step ("" for the greeting). The
  // message step's text is dot-stuffed and ends with "\r\n.\r\n".
  std::string command() const;
  // The current step waits for a reply (every step but quit).
  bool expects_reply() const { return step_ != SmtpStep::quit && !finished(); }

  // Takes the reply to the current step (empty when the connection closed
  // or the wait ran out) and moves to the next step or to failed.
  void on_reply(std::string_view reply);
  // After the quit command went out.
  void on_quit_sent() { step_ = SmtpStep::done; }

  // The diagnostic of the failed step, ending with "\n"; never holds the
  // password or the user in any form.
  const std::string& failure() const { return failure_; }

 private:
  const char* expected_code() const;
  std::string diagnostic() const;
  void advance();

  SmtpEnvelope env_;
  SmtpStep step_ = SmtpStep::greeting;
  size_t recipient_ = 0;
  std::string failure_;
};

}  // namespace mailer
