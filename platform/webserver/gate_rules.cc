// Page requests, sessions and the per-request file of the page gate.
#include "platform/webserver/gate_rules.h"

#include <cctype>

#include "web/form_decoding.h"
#include "web/redirect_page.h"

namespace webserver {

namespace {

// %XX resolved (a malformed escape is kept as it stands); "+" stays, as
// the pages write their parameters.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: for "%5B" i + 2 is 2 and the size 3, while a trailing
    // "%5" is copied as it stands. The isxdigit checks also keep std::stoi from throwing.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      // The loop's own step passes the third character. Decoded output is not scanned again, so
      // "%2541" becomes "%41" and not "A".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::optional<PageRequest> parse_page_request(std::string_view script_name, std::string_view query) {
  if (!script_name.starts_with("/")) return std::nullopt;
  std::string_view page = script_name.substr(1);
  if (!web::valid_page_name(page)) return std::nullopt;
  PageRequest request{std::string(page), std::nullopt, {}};
  if (query.empty()) return request;
  std::vector<std::string_view> words;
  // Empty words are kept so that parameters hold their positions: "1&&x" gives "1", "" and "x".
  // The first pass always stores a word, which makes words.front() and words.size() - 1 valid
  // below.
  for (size_t at = 0;;) {
    size_t end = query.find('&', at);
    words.push_back(query.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // The id is the leading digits of the first word: a redirect may have
  // appended "?<id>" once more.
  std::string_view first = words.front();
  size_t digits = 0;
  while (digits < first.size() && std::isdigit(static_cast<unsigned char>(first[digits]))) ++digits;
  // Without usable digits the request still stands, only with no id; the page gate then sends a
  // page that is not public to the login page.
  if (digits > 0 && digits <= 10) request.id = web::form_number(first.substr(0, digits));
  if (words.size() - 1 > kMaxPageParameters) return std::nullopt;
  for (size_t i = 1; i < words.size(); ++i) {
    // The control character check comes after decoding, or "%0A" and "%00" would pass as plain
    // text. The gate hands these strings to pagegen as argv entries, where a NUL would end one
    // early.
    std::string p = percent_decode(words[i]);
    for (char c : p)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    request.parameters.push_back(std::move(p));
  }
  return request;
}

bool is_public_page(std::string_view page) { return page == "index.html" || page == "login.html"; }

std::chrono::seconds parse_session_timeout(std::string_view text) {
  long value = 0;
  size_t i = 0;
  // At most nine digits are read, so value stays at or below 999999999 and fits even a 32-bit
  // long. "30\n" stops at the newline and gives 30.
  for (; i < text.size() && i < 9 && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = value * 10 + (text[i] - '0');
  if (i == 0 || value <= 0) return std::chrono::seconds(kDefaultTimeoutSeconds);
  return std::chrono::seconds(value);
}

std::optional<web::SessInfo> session_of(const std::vector<web::SessInfo>& table, int id,
                                        std::string_view remote_addr) {
  // The first record with the id decides: when its address differs, later records are not tried.
  for (const web::SessInfo& r : table)
    if (r.id == id) return r.ip == remote_addr ? std::optional(r) : std::nullopt;
  return std::nullopt;
}

std::string build_request_session_file(std::string_view remote_addr, std::string_view user) {
  return "RADDR=" + std::string(remote_addr) + "\nusername=" + std::string(user) + "\n";
}

// The path carries no root; the page gate puts it through root_path before its own system calls.
std::string activity_path(int id) { return std::string(kActivityDir) + "/" + std::to_string(id); }

}  // namespace webserver
