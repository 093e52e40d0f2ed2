// The mail templates of /var/config/admin_appl_file and the filling of
// their placeholders. The file is a sequence of blocks:
//
//   <event name>            exactly the first argument of the mailer
//   {{{                     must be the very next line
//   subject:<text>          the subject template
//   attachments:<a>,<b>     paths of files to attach (empty items dropped)
//   body:<text>             starts the body; every further line up to the
//   <line> ...              closing one joins it, each followed by "\n"
//   }}}                     closes the block
//
// Lines are read 255 characters at a time (a longer line comes as several
// lines) and lose their newline. Before "body:" lines matching no key are
// ignored; after it, "subject:" and "attachments:" lines still set those
// fields. Only the first block of an event counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailer {

struct MailTemplate {
  std::optional<std::string> subject;
  std::vector<std::string> attachments;  // appliance paths
  std::optional<std::string> body;
};

// The file's text as the template reader sees it: pieces of at most 255
// characters, newlines removed.
std::vector<std::string> template_lines(std::string_view file_text);

// The first block for event, or nothing when the file holds none.
std::optional<MailTemplate> find_template_block(const std::vector<std::string>& lines,
                                                std::string_view event);

// Placeholders: each "%s" of text becomes args[next++]; when the arguments
// have run out it becomes nothing. Any other text, "%" included, stays as
// it is, and an argument is never expanded again.
std::string fill_placeholders(std::string_view text, const std::vector<std::string>& args,
                              size_t& next);

// The mail's subject: the template filled from args[next...], line breaks
// turned into blanks (an argument may come from a web form and must not
// start a header of its own), cut to 99 characters. Nothing when the
// template has no subject.
std::optional<std::string> compose_subject(const MailTemplate& tmpl,
                                           const std::vector<std::string>& args, size_t& next);

// The mail's body: date_line (asctime's text, newline included), then the
// body template filled from args[next...]; cut to 999 characters.
std::string compose_body(std::string_view date_line, const MailTemplate& tmpl,
                         const std::vector<std::string>& args, size_t& next);

}  // namespace mailer
