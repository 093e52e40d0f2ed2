// The tag table: the name of a function tag selects one of the generator's
// functions. Also the runner that the template engine calls for each tag.
#pragma once

#include <string_view>

#include "web/pagegen/page.h"
#include "web/pagegen/template_engine.h"

namespace pagegen {

using TagFunction = void (*)(Page&, const Args&);

// The function of a tag name: exact names, except that every name starting
// with "lb_ldjob_stats" selects that tag. Null for an unknown name.
TagFunction find_tag(std::string_view name);

// Splits a function tag's text into words: cut at newlines, split at blanks;
// word 1 ("webscript") is dropped, word 2 is the name, the rest the
// arguments.
struct TagCall {
  std::string name;
  Args args;
};
TagCall split_tag(std::string_view text);

// Runs get tags against the configuration manager and function tags from
// the table, on one page.
class PageRunner : public TagRunner {
 public:
  explicit PageRunner(Page& page) : page_(page) {}
  void get_tag(std::string_view text, std::string& out) override;
  void function_tag(std::string_view text, std::string& out) override;
  bool page_ended() const override { return page_.ended; }

 private:
  Page& page_;
};

}  // namespace pagegen
