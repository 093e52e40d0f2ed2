// Escaping of every generated value for the place it lands in a page: HTML
// text, an HTML attribute value, a JavaScript string literal inside a script
// element, or a JavaScript string inside an event-handler attribute. Page
// texts are ISO 8859-1, one byte per character.
#pragma once

#include <string>
#include <string_view>

namespace pagegen {

// &, <, >, " and ' as entities; NUL and other control bytes except tab and
// line breaks are dropped. Safe in element text and in quoted attributes.
std::string html(std::string_view text);

// Everything but letters, digits, blank and a few harmless marks as \xNN, so
// the value can end neither the string (either quote), nor the script
// element ("</"), nor a line; usable inside '...' or "...".
std::string js(std::string_view text);

// A JavaScript string inside an event-handler attribute: js() first, then
// html() over the result, as the browser undoes them in the other order.
std::string js_attr(std::string_view text);

// A value for a URL query part: every byte but letters, digits and -._
// as %XX.
std::string url_part(std::string_view text);

}  // namespace pagegen
