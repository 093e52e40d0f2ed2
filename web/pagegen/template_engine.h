// The template engine: copies a page template to the output and replaces
// each tag, the text between two "~" on one line, by what the tag produces.
// Pure: the tags are carried out by a TagRunner, so the engine knows nothing
// of servers or files.
//
//   text ~get <words>~ text          a get tag: a configuration value
//   text ~webscript <name> <args>~   a function tag of the tag table
//   text ~anything else~             dropped
//   text ~ rest                      a lone "~": printed with the rest
//
// A line holding "STARTTAG" opens a model section: kept when it names
// "eightmodems" on an eight-modem unit or "fourmodems" on a four-modem unit,
// otherwise skipped up to the first line holding "ENDTAG", which is kept.
#pragma once

#include <string>
#include <string_view>

namespace pagegen {

// Lines are read as a 255-byte line buffer reads them: at most 254
// characters, so a longer line is taken in pieces and a tag cannot cross a
// piece. A tag's text is at most 1023 characters, argument string included.
inline constexpr size_t kLineLimit = 254;
inline constexpr size_t kTagLimit = 1023;

class TagRunner {
 public:
  virtual ~TagRunner() = default;
  // `text` is the whole tag text with the argument string appended; the
  // runner appends the tag's output to `out`.
  virtual void get_tag(std::string_view text, std::string& out) = 0;
  virtual void function_tag(std::string_view text, std::string& out) = 0;
  // True once a tag ended the page: nothing after it is processed.
  virtual bool page_ended() const { return false; }
};

// Processes the template's bytes for a unit of model text `model`.
void process_template(std::string_view bytes, std::string_view model,
                      std::string_view argument_string, TagRunner& runner, std::string& out);

}  // namespace pagegen
