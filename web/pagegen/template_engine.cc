// Template processing: lines, model sections, tags.
#include "web/pagegen/template_engine.h"

namespace pagegen {

namespace {

bool contains(std::string_view line, std::string_view word) {
  return line.find(word) != std::string_view::npos;
}

// The next line as a 255-byte buffer would hold it: up to and including the
// newline, at most kLineLimit characters.
std::string_view next_line(std::string_view bytes, size_t& at) {
  size_t end = bytes.find('\n', at);
  size_t length = (end == std::string_view::npos ? bytes.size() : end + 1) - at;
  if (length > kLineLimit) length = kLineLimit;
  std::string_view line = bytes.substr(at, length);
  at += length;
  return line;
}

bool section_kept(std::string_view line, std::string_view model) {
  return (contains(line, "eightmodems") && model.starts_with("MX-8GSM")) ||
         (contains(line, "fourmodems") && model.starts_with("MX-4GSM"));
}

void run_tag(std::string_view tag, std::string_view argument_string, TagRunner& runner,
             std::string& out) {
  bool is_get = tag.starts_with("get ");
  bool is_function = tag.starts_with("webscript ");
  if (!is_get && !is_function) return;  // any other tag is dropped
  std::string text(tag.substr(0, kTagLimit));
  text.append(argument_string.substr(0, kTagLimit - text.size()));
  if (is_get)
    runner.get_tag(text, out);
  else
    runner.function_tag(text, out);
}

void process_line(std::string_view line, std::string_view argument_string, TagRunner& runner,
                  std::string& out) {
  size_t at = 0;
  for (;;) {
    size_t open = line.find('~', at);
    if (open == std::string_view::npos) break;
    size_t close = line.find('~', open + 1);
    if (close == std::string_view::npos) break;  // a lone "~" stays text
    out.append(line.substr(at, open - at));
    run_tag(line.substr(open + 1, close - open - 1), argument_string, runner, out);
    at = close + 1;
    if (runner.page_ended()) return;
  }
  out.append(line.substr(at));
}

}  // namespace

void process_template(std::string_view bytes, std::string_view model,
                      std::string_view argument_string, TagRunner& runner, std::string& out) {
  size_t at = 0;
  while (at < bytes.size()) {
    std::string_view line = next_line(bytes, at);
    if (contains(line, "STARTTAG") && !section_kept(line, model)) {
      // Skip to the closing marker; the ENDTAG line itself is processed.
      line = {};
      while (at < bytes.size()) {
        std::string_view skipped = next_line(bytes, at);
        if (contains(skipped, "ENDTAG")) {
          line = skipped;
          break;
        }
      }
      if (line.empty()) break;
    }
    process_line(line, argument_string, runner, out);
    if (runner.page_ended()) return;
  }
}

}  // namespace pagegen
