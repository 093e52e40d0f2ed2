// Reading the template blocks and filling their placeholders.
#include "mailer/template_blocks.h"

#include "mailer/line_pieces.h"

namespace mailer {
namespace {

// Finds the template block of one event and fills its "%s" holes with the caller's values.
// template_lines() cuts the file text into lines, find_template_block() picks the subject, body
// and attachment paths out of them, and the compose functions produce the final texts. Both
// advance the caller's index into the values, so the order of the calls decides which value lands
// where. Lengths are cut after filling, so long values can push template text off the end.
constexpr size_t line_piece = 255;
constexpr size_t max_subject = 99;
constexpr size_t max_body = 999;

// A key with nothing after it gives an empty text, not nothing: "subject:" alone still sets a
// subject.
std::optional<std::string_view> after_key(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  return line.substr(key.size());
}

std::vector<std::string> split_paths(std::string_view list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) paths.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

}  // namespace

std::vector<std::string> template_lines(std::string_view text) {
  std::vector<std::string> lines;
  // Each piece is copied, so the lines stay valid after the file text is gone.
  for (std::string_view piece : line_pieces(text, line_piece)) lines.emplace_back(piece);
  return lines;
}

std::optional<MailTemplate> find_template_block(const std::vector<std::string>& lines,
                                                std::string_view event) {
  // A block starts where the whole line equals the event and the next is exactly "{{{"; the name
  // inside some other text does not match. The first such pair wins.
  size_t i = 0;
  while (i + 1 < lines.size() && !(lines[i] == event && lines[i + 1] == "{{{")) ++i;
  if (i + 1 >= lines.size()) return std::nullopt;
  MailTemplate tmpl;
  // Skips the name and "{{{". Without a closing "}}}" the block runs to the last line.
  for (i += 2; i < lines.size() && lines[i] != "}}}"; ++i) {
    std::string_view line = lines[i];
    if (auto text = after_key(line, "subject:")) {
      tmpl.subject = std::string(*text);
    } else if (auto list = after_key(line, "attachments:")) {
      tmpl.attachments = split_paths(*list);
    } else if (auto start = after_key(line, "body:"); start && !tmpl.body) {
      tmpl.body = std::string(*start);
    } else if (tmpl.body) {
      *tmpl.body += line;
      *tmpl.body += '\n';
    }
  }
  return tmpl;
}

std::string fill_placeholders(std::string_view text, const std::vector<std::string>& args,
                              size_t& next) {
  std::string out;
  size_t pos = 0;
  // The search resumes behind the hole in the template, never in the inserted value, so a "%s"
  // inside a value stays as it is.
  for (size_t hole; (hole = text.find("%s", pos)) != std::string_view::npos; pos = hole + 2) {
    out += text.substr(pos, hole - pos);
    // A hole without a value left becomes empty: "%s is %s" with only eth0 gives "eth0 is ".
    if (next < args.size()) out += args[next++];
  }
  out += text.substr(pos);
  return out;
}

std::optional<std::string> compose_subject(const MailTemplate& tmpl,
                                           const std::vector<std::string>& args, size_t& next) {
  if (!tmpl.subject) return std::nullopt;
  std::string subject = fill_placeholders(*tmpl.subject, args, next);
  // Runs after the filling because values may bring line breaks too, and a break would end the
  // Subject header early.
  for (char& c : subject)
    if (c == '\r' || c == '\n') c = ' ';
  if (subject.size() > max_subject) subject.resize(max_subject);
  return subject;
}

std::string compose_body(std::string_view date_line, const MailTemplate& tmpl,
                         const std::vector<std::string>& args, size_t& next) {
  std::string body(date_line);
  if (tmpl.body) body += fill_placeholders(*tmpl.body, args, next);
  // The limit includes the date line: the usual 25 characters of asctime() leave 974 for the
  // template's text.
  if (body.size() > max_body) body.resize(max_body);
  return body;
}

}  // namespace mailer
