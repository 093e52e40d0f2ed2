// The tiny document the form handler answers with: a script that shows an
// alert (for a message holding ":") and sends the browser on; and the rule
// for the page names it (and the page gate) accepts.
//
//   <html><head>
//   [<script> alert('<text after the first ":">'); </script>]
//   <script> window.location = '<where>'; </script>
//   </head><body></body></html>
//
//   text "1":   smsGroups.html?0&1...  -> /smsGroups.html?<id>&0&1
//               smsSent.html...        -> /<target>&1
//               other                  -> /<target>
//   otherwise:  ip_redirection.html... -> http://<address>:<port>/ip_redirection.html?<id>
//                                         (with no address or port: /<target>?<id>)
//               netCellmodem.html...   -> /<target>
//               smsGroups.html?0&1...  -> /smsGroups.html?<id>&0&1
//               other                  -> /<target>?<id>
//
// Every value placed in a script string is escaped for a JavaScript string
// inside an HTML script element (see js_string_escape), so no target, reply
// text, address or port can end the string or the element. A message's line
// breaks become the escape \n, which the alert shows as a new line.
#pragma once

#include <string>
#include <string_view>

namespace web {

inline constexpr const char* kCgiHeader = "Content-type: text/html\n\n";

// Letters, digits and a few harmless marks stay; every other byte becomes
// \xHH (quotes, backslash, "<", ">", controls, bytes >= 0x80) except a
// line feed, which becomes \n. "/" and "&" stay: with "<" escaped nothing
// can end the script element.
std::string js_string_escape(std::string_view text);

// A page of the appliance by its file name: letters, digits, "_" and "-",
// then ".html". Form targets and page requests name nothing else.
bool valid_page_name(std::string_view name);

// One redirect document (see the top of this file).
std::string redirect_page(std::string_view target, std::string_view text,
                          std::string_view address, std::string_view port, int userid);

}  // namespace web
