// mailer EVENT [VALUE...]: sends the administrator the notification mail of
// one event, built from its template block, and exits. 0 after a delivered
// mail (and when there is no template file or no block for the event), 1
// after any failure of the delivery or when no SMTP port is configured.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mailer/mail_config.h"
#include "mailer/mime_message.h"
#include "common-quillon/appliance_files.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/root_path.h"
#include "mailer/smtp_client.h"
#include "mailer/smtp_session.h"
#include "mailer/template_blocks.h"

namespace {

// Takes one event from the command line to the exit code. main() finds the event's template block,
// loads the settings, composes subject and body, builds the message and lets deliver() run an
// SmtpSession with it. The block is looked up first, so an event without one ends before the mail
// settings are read. Subject and body draw on the same list of values through one shared index,
// which makes their order matter.
constexpr const char* template_path = "/var/config/admin_appl_file";

void usage(FILE* out) {
  std::fputs(
      "usage: mailer EVENT [VALUE...]\n"
      "Sends the notification mail of EVENT from the template blocks of\n"
      "/var/config/admin_appl_file to the addresses of /var/config/admin_emailid,\n"
      "through the SMTP server of /var/config/admin_email.conf. Each \"%s\" of\n"
      "the template takes the next VALUE.\n",
      out);
}

// Gives the name shown in the attachment headers: "/tmp/a.log" becomes "a.log", and a path without
// "/" stays as it is.
std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The attachments that exist; a missing one is reported and left out, so
// that the notification itself still goes.
std::vector<mailer::Attachment> load_attachments(const std::vector<std::string>& paths) {
  std::vector<mailer::Attachment> attachments;
  for (const std::string& path : paths) {
    auto content = smsgw::read_file(path);
    if (!content) {
      smsgw::diagnostic("cannot find the file %s\n", path.c_str());
      continue;
    }
    // The content is moved, not copied, since an attachment is held in memory whole.
    attachments.push_back({base_name(path), std::move(*content)});
  }
  return attachments;
}

void print_recipients(const std::vector<std::string>& recipients) {
  for (size_t i = 0; i < recipients.size(); ++i)
    smsgw::diagnostic("split_opt[%zu]: '%s'\n", i, recipients[i].c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // An empty event name counts as none. Usage goes to standard error with 1 here, but to standard
  // output with 0 when it is asked for.
  if (argc < 2 || !*argv[1]) {
    usage(stderr);
    return 1;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    usage(stdout);
    return 0;
  }
  std::string event = argv[1];
  // The check of argc above keeps this range valid; with the event alone it is empty.
  std::vector<std::string> values(argv + 2, argv + argc);

  auto templates = smsgw::read_file(template_path);
  if (!templates) {
    std::fputs("Could not open the conf file\n", stderr);
    return 0;
  }
  auto tmpl = mailer::find_template_block(mailer::template_lines(*templates), event);
  if (!tmpl) {
    smsgw::diagnostic("no mail template for the event %s\n", event.c_str());
    return 0;
  }

  mailer::MailSettings settings = mailer::load_mail_settings();
  if (settings.recipients_file_missing) std::fputs("Cannot open emailid file\n", stderr);
  print_recipients(settings.recipients);
  // Testing the port here spares the reading and encoding of attachments for a mail that could not
  // be sent.
  if (!settings.port) {
    std::fputs("no SMTP server port set in /var/config/admin_email.conf\n", stderr);
    return 1;
  }

  std::time_t now = std::time(nullptr);
  // Index of the next unused value. With the subject "%s down" and the body "since %s", the values
  // eth0 and 10:00 go to the subject and the body in that order, so compose_subject() has to run
  // before compose_body().
  size_t next = 0;
  mailer::MailMessage mail;
  mail.sender = settings.sender;
  mail.recipients = settings.recipients;
  mail.subject = mailer::compose_subject(*tmpl, values, next).value_or("");
  const std::tm* local = std::localtime(&now);
  // asctime() ends its text with a newline, so the date stands on a line of its own; it must not
  // be given the null that localtime() may return.
  mail.body = mailer::compose_body(local ? std::asctime(local) : "", *tmpl, values, next);
  mail.attachments = load_attachments(tmpl->attachments);

  mailer::BuiltMessage built = mailer::build_message(mail, static_cast<long>(now));
  if (built.failed_part) {
    std::fputs(built.failed_part, stderr);
    return 1;
  }
  // The braces fill SmtpEnvelope in the order of its fields. User and password are both strings,
  // so swapping them would still compile. built.text is moved away and must not be used
  // afterwards.
  mailer::SmtpSession session({mailer::unit_host_name(), settings.sender, settings.recipients,
                               settings.user, settings.password, std::move(built.text)});
  return mailer::deliver(settings.host, *settings.port, session);
}
