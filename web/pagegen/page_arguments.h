// The argument string of a page: built once from the template path and the
// page parameters, and appended to the text of every tag of the page, so a
// tag's own words come first and the page's parameters follow. Which pages
// take how many parameters is one table; any other page gets no arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pagegen {

// The argument string for template path `path` and the parameters after the
// path ("" when the page takes none or the count does not fit its row).
// `traced` is set when the page's row also traces the string.
std::string build_argument_string(std::string_view path, const std::vector<std::string>& params,
                                  bool* traced = nullptr);

// True for a path naming the direct send request instead of a template.
bool is_sendmsg_path(std::string_view path);

}  // namespace pagegen
