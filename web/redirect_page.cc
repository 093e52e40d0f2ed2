// The redirect document.
#include "web/redirect_page.h"

#include <cctype>
#include <cstdio>

namespace web {

namespace {

// Builds the small HTML document that shows an optional alert and sends the browser to its next
// page, and checks page names. Bytes accepted by plain pass through js_string_escape unchanged,
// and the others become escapes. redirect_page picks the destination from the reply text and the
// start of the target, then has location_script escape it and wrap it in a script.
bool plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == ' ' || c == '.' || c == ',' || c == '?' || c == '=' || c == '_' || c == '-' ||
         c == ':' || c == ';' || c == '!' || c == '(' || c == ')' || c == '[' || c == ']' ||
         c == '+' || c == '*' || c == '@' || c == '#' || c == '%' || c == '~' || c == '|' ||
         c == '/' || c == '&';
}

std::string location_script(std::string_view where) {
  return "<script> window.location = '" + js_string_escape(where) + "'; </script>";
}

}  // namespace

std::string js_string_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Without the cast a byte such as 0xE9 could be negative and print as ffffffe9, which does not
    // fit the buffer.
    auto c = static_cast<unsigned char>(ch);
    if (plain(c)) {
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      // Room for the backslash, the x, two hex digits and the terminating zero.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string redirect_page(std::string_view target, std::string_view text,
                          std::string_view address, std::string_view port, int userid) {
  std::string id = std::to_string(userid);
  std::string groups = "/smsGroups.html?" + id + "&0&1";
  std::string out = "<html><head>";
  // "Error: full" alerts " full"; the text "1" has no colon, so it brings no alert.
  if (size_t colon = text.find(':'); colon != std::string_view::npos)
    out += "<script> alert('" + js_string_escape(text.substr(colon + 1)) + "'); </script>";
  std::string t(target);
  if (text == "1") {
    if (target.starts_with("smsGroups.html?0&1"))
      out += location_script(groups);
    else if (target.starts_with("smsSent.html"))
      out += location_script("/" + t + "&1");
    else
      out += location_script("/" + t);
  } else if (target.starts_with("ip_redirection.html") && !address.empty() && !port.empty()) {
    out += location_script("http://" + std::string(address) + ":" + std::string(port) +
                           "/ip_redirection.html?" + id);
  } else if (target.starts_with("netCellmodem.html")) {
    out += location_script("/" + t);
  } else if (target.starts_with("smsGroups.html?0&1")) {
    // For user id 42 this leads to /smsGroups.html?42&0&1, dropping whatever followed in the
    // target.
    out += location_script(groups);
  } else {
    out += location_script("/" + t + "?" + id);
  }
  out += "</head><body></body></html>";
  return out;
}

bool valid_page_name(std::string_view name) {
  // The size test refuses a bare ".html", which has no name before the ending.
  if (!name.ends_with(".html") || name.size() == 5) return false;
  for (char c : name.substr(0, name.size() - 5))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

}  // namespace web
