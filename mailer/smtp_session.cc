// The steps of the SMTP dialogue and the one place where they change.
#include "mailer/smtp_session.h"

#include "mailer/base64.h"
#include "mailer/mime_message.h"

namespace mailer {
namespace {

// Line breaks inside a value would end the command early and start
// another one: they are dropped.
std::string one_line(std::string text) {
  // Works on its own copy, so the envelope keeps its value: "a@x\r\nquit" is sent as "a@xquit".
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// A line of the message that begins with "." gets another in front, so
// that the server cannot mistake it for the end of the data.
std::string dot_stuffed(const std::string& message) {
  std::string out;
  out.reserve(message.size() + 8);
  // Starts true because a "." as the very first character also begins a line.
  bool line_start = true;
  for (char c : message) {
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = c == '\n';
  }
  return out;
}

}  // namespace

// Only reads the state, so repeated calls in one step give the same text; diagnostic() depends on
// that for rcpt_to.
std::string SmtpSession::command() const {
  switch (step_) {
    case SmtpStep::helo: return "HELO " + one_line(env_.helo_name) + "\r\n";
    case SmtpStep::auth_login: return "auth login\r\n";
    // base64_encode() puts out no line breaks, so user and password need no one_line(); the
    // wrapped form would split the command.
    case SmtpStep::auth_user: return base64_encode(env_.user) + "\r\n";
    case SmtpStep::auth_password: return base64_encode(env_.password) + "\r\n";
    case SmtpStep::mail_from:
      return "mail from: " + one_line(envelope_address(env_.sender)) + "\r\n";
    case SmtpStep::rcpt_to:
      // The index is in range because advance() enters this step only with recipients and leaves
      // it once the index reaches their number.
      return "rcpt to: " + one_line(envelope_address(env_.recipients[recipient_])) + "\r\n";
    case SmtpStep::data: return "data\r\n";
    // The stuffing comes before the end mark is added, or the mark's own "." would be doubled and
    // the server would wait for more.
    case SmtpStep::message: return dot_stuffed(env_.message) + "\r\n.\r\n";
    case SmtpStep::quit: return "quit\r\n";
    default: return "";
  }
}

const char* SmtpSession::expected_code() const {
  switch (step_) {
    case SmtpStep::greeting: return "220";
    case SmtpStep::auth_login:
    case SmtpStep::auth_user: return "334";
    case SmtpStep::auth_password: return "235";
    case SmtpStep::data: return "354";
    // Covers helo, mail_from, rcpt_to and message. The code must match in full, so a 251 to "rcpt
    // to" fails the step.
    default: return "250";
  }
}

std::string SmtpSession::diagnostic() const {
  switch (step_) {
    case SmtpStep::greeting: return "no greeting from the mail server\n";
    case SmtpStep::helo: return "HELO failed\n";
    case SmtpStep::auth_login: return "auth login failed\n";
    case SmtpStep::auth_user: return "auth user failed\n";
    case SmtpStep::auth_password: return "auth password failed\n";
    case SmtpStep::mail_from: return "mail from failed\n";
    case SmtpStep::rcpt_to: return command() + " failed\n";  // the command as sent
    case SmtpStep::data: return "data failed\n";
    case SmtpStep::message: return "message not accepted\n";
    default: return "";
  }
}

void SmtpSession::on_reply(std::string_view reply) {
  // A reply during quit or after the end is ignored, so a finished session cannot start moving
  // again.
  if (!expects_reply()) return;
  if (!reply.starts_with(expected_code())) {
    // diagnostic() goes by step_, so it has to run before the step becomes failed; afterwards it
    // would return "".
    failure_ = diagnostic();
    step_ = SmtpStep::failed;
    return;
  }
  advance();
}

void SmtpSession::advance() {
  switch (step_) {
    case SmtpStep::greeting: step_ = SmtpStep::helo; break;
    case SmtpStep::helo:
      step_ = env_.password.empty() ? SmtpStep::mail_from : SmtpStep::auth_login;
      break;
    case SmtpStep::auth_login: step_ = SmtpStep::auth_user; break;
    case SmtpStep::auth_user: step_ = SmtpStep::auth_password; break;
    case SmtpStep::auth_password: step_ = SmtpStep::mail_from; break;
    case SmtpStep::mail_from:
      // Entering rcpt_to with an empty list would make command() read past its end.
      step_ = env_.recipients.empty() ? SmtpStep::data : SmtpStep::rcpt_to;
      break;
    case SmtpStep::rcpt_to:
      // The step repeats until the list is used up: with two recipients the first 250 sets the
      // index to 1 and stays, the second sets it to 2 and moves to data.
      if (++recipient_ >= env_.recipients.size()) step_ = SmtpStep::data;
      break;
    case SmtpStep::data: step_ = SmtpStep::message; break;
    case SmtpStep::message: step_ = SmtpStep::quit; break;
    default: break;
  }
}

}  // namespace mailer
