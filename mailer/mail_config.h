// Where the mail goes and who sends it: the SMTP server and credentials of
// /var/config/admin_email.conf, the recipients of /var/config/admin_emailid
// and the sender of /var/config/admin_from_emailid. The parse functions are
// pure; load_mail_settings() reads the files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailer {

// The keys of admin_email.conf the mailer uses. Lines are read 127
// characters at a time; a line without "=" or holding "#" anywhere is
// skipped; the value follows "key=" with leading blanks and tabs skipped
// and the newline dropped. The first line of each key counts.
struct SmtpConf {
  std::optional<std::string> host, port, username, password;
};
SmtpConf parse_smtp_conf(std::string_view file_text);

// The recipients: the first three lines of admin_emailid (99 characters
// each, newline dropped), joined with "," and split again at ",", empty
// items dropped.
std::vector<std::string> parse_recipients(std::string_view file_text);

// The sender: the first line of admin_from_emailid, up to 254 characters,
// newline removed. Nothing when the file is empty.
std::optional<std::string> parse_sender(std::string_view file_text);

// A decimal TCP port 1..65535, or nothing.
std::optional<unsigned short> parse_port(std::string_view text);

struct MailSettings {
  std::string host;                  // "localhost" when not set
  std::optional<unsigned short> port;  // nothing: no sound port configured
  std::string sender;
  std::string user;                  // used only when password is set
  std::string password;              // empty: no AUTH step
  std::vector<std::string> recipients;
  bool recipients_file_missing = false;
};

// Reads the three files under the root. username= and password= count
// only while the auth key of admin_email.conf reads "enable"; a password
// without a user logs in as the sender. Without admin_from_emailid the
// sender is the running user's login name "@" the unit's host name.
MailSettings load_mail_settings();

// The unit's host name, as HELO gives it.
std::string unit_host_name();

}  // namespace mailer
