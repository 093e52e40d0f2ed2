// Credential checks against the administrator account and the web users.
#include "web/login_rules.h"

#include "common-quillon/password_hash.h"
#include "common-quillon/appliance_files.h"

namespace web {

namespace {

// Checks a name and password against the text of the two account files. authenticate_user and
// configured_user_level read the files and count an unreadable one as no match;
// administrator_matches and web_user_level do the parsing on plain text. Names must be equal byte
// for byte, and passwords are left to smsgw::password_matches.
inline constexpr size_t kPasswordLineMax = 1023;
inline constexpr size_t kUserLineMax = 255;

}  // namespace

std::vector<std::string_view> cgi_custom_strtok(std::string_view text, std::string_view delim) {
  std::vector<std::string_view> tokens;
  // An empty delim would be found at position 0 forever without using up any text. The tokens are
  // views into text, which must outlive them.
  if (delim.empty()) return tokens;
  for (size_t at = text.find(delim); at != std::string_view::npos; at = text.find(delim)) {
    tokens.push_back(text.substr(0, at));
    text.remove_prefix(at + delim.size());
  }
  return tokens;
}

std::string replace_percent_with_space(std::string_view text, std::string_view marker) {
  std::string out;
  out.reserve(text.size());
  while (!marker.empty()) {
    size_t at = text.find(marker);
    if (at == std::string_view::npos) break;
    out.append(text.substr(0, at)).push_back(' ');
    text.remove_prefix(at + marker.size());
  }
  out.append(text);
  return out;
}

int administrator_matches(std::string_view text, std::string_view name, std::string_view password) {
  std::string_view line = text.substr(0, std::min(text.find('\n'), kPasswordLineMax));
  // The line ends with the closing ":" of the stored value.
  if (!line.empty() && line.back() == ':') line.remove_suffix(1);
  // The first colon separates name and stored value, so the value may itself hold colons:
  // "admin:a:b:" gives "admin" and "a:b". A line "admin:" has lost its only colon above and
  // matches nobody.
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return 0;
  if (line.substr(0, colon) != name) return 0;
  return smsgw::password_matches(password, line.substr(colon + 1)) ? 1 : 0;
}

int authenticate_user(std::string_view name, std::string_view password) {
  smsgw::Result<std::string> text = smsgw::read_file(kPasswordFile);
  return text ? administrator_matches(*text, name, password) : 0;
}

int web_user_level(std::string_view text, std::string_view name, std::string_view password) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() && end != std::string_view::npos) break;  // the list's end
    line = line.substr(0, kUserLineMax);
    std::vector<std::string_view> fields = cgi_custom_strtok(line, kUserFieldEnd);
    // A piece counts only with its closing "^|^", so a line that lacks the last one, or loses it
    // to the length limit, has two pieces and is skipped.
    if (fields.size() < 3) continue;  // no level: the line does not count
    // A wrong password does not end the search; a later line with the same name can still match.
    if (fields[0] != name || !smsgw::password_matches(password, fields[1])) continue;
    return fields[2] == "Sender" ? 1 : 2;
  }
  return 0;
}

int configured_user_level(std::string_view name, std::string_view password) {
  smsgw::Result<std::string> text = smsgw::read_file(kWebUserFile);
  return text ? web_user_level(*text, name, password) : 0;
}

}  // namespace web
