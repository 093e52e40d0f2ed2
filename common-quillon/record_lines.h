// The records daemons keep across a kill as lines of text, each ending
// "\n" (msgcore's handing and balancer records, spreadd's job in hand): a
// record whose last line has no "\n" was cut short and does not read.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace smsgw {

// The next line of text, without its "\n", taken off its front; nothing
// when no whole line is left.
std::optional<std::string_view> take_line(std::string_view& text);

// Every line of the text; nothing when the last one has no "\n".
std::optional<std::vector<std::string_view>> record_lines(std::string_view text);

}  // namespace smsgw
