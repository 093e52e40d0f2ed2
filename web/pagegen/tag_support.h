// Helpers the list tags share: asking the SMS server for a list and reading
// the file it names, row colours, hidden fields, start indexes and the
// marker that stands for a blank in page parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/pagegen/page.h"

namespace pagegen {

// The bytes of the record file the SMS server names in its reply to
// `request`; nothing when the reply holds "ERROR" or the file is missing.
std::optional<std::string> fetch_list(Page& page, const std::string& request);

// Rows alternate by their index: odd rows #EEEEEE, even rows #FFFFFF.
const char* row_class(long index);

// <input type="hidden" name=.. id=.. value=..>, the value escaped.
std::string hidden(std::string_view name, std::string_view value);

// A start index from a parameter: at least 1.
long start_index(std::string_view text);

// Every "*^*" (a blank carried through a page address) as one blank.
std::string unmark_blanks(std::string_view text);

// The session id as text, for links and forms.
std::string sid(const Page& page);

// "checked" when the setting is on.
const char* checked_if(bool on);

// A key's value from a key=value file ("" when missing).
std::string config_value(const char* path, const char* key);

// The Encoding Type selector (enctypes) with `code` preselected.
void encoding_selector(Page& page, int code);
// The Priority selector (priorityopt) with `selected` (1..3) preselected.
void priority_selector(Page& page, int selected);
// The words of a line, split at blanks and tabs.
std::vector<std::string_view> words(std::string_view line);
// The items of a "]|["-joined list ("[null]" and empty items left out).
std::vector<std::string_view> list_items(std::string_view text);

}  // namespace pagegen
