// Shared helpers of the list tags.
#include "web/pagegen/tag_support.h"

#include "cm/cli_common_api.h"
#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/record_files.h"

namespace pagegen {

std::optional<std::string> fetch_list(Page& page, const std::string& request) {
  std::string reply = page.servers->msgcore(request);
  if (reply.find("ERROR") != std::string::npos || reply.empty()) return std::nullopt;
  // Only the SMS server's own list files are read, never a path of a reply
  // that points elsewhere.
  if (!reply.starts_with("/var/run/") && !reply.starts_with("/var/config/")) return std::nullopt;
  // The prefix test alone would accept "/var/run/../x", which leaves the directory again.
  if (reply.find("..") != std::string::npos) return std::nullopt;
  return read_file(reply);
}

// Any nonzero remainder counts as odd, so a negative odd index works too.
const char* row_class(long index) { return index % 2 ? "odd" : "even"; }

std::string hidden(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + html(name) + "\" id=\"" + html(name) + "\" value=\"" +
         html(value) + "\">\n";
}

long start_index(std::string_view text) {
  int v = to_int(text);
  // Zero and negative numbers become 1, the first record.
  return v < 1 ? 1 : v;
}

std::string unmark_blanks(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    // substr shortens near the end of the text, so a partial marker there compares unequal and is
    // copied as it stands: "a*^*b*^" gives "a b*^".
    if (text.substr(at, 3) == "*^*") {
      out += ' ';
      at += 3;
    } else {
      out += text[at++];
    }
  }
  return out;
}

std::string sid(const Page& page) { return std::to_string(page.session.id); }

// The leading blank lets the result follow another attribute directly.
const char* checked_if(bool on) { return on ? " checked" : ""; }

std::string config_value(const char* path, const char* key) {
  std::string v;
  // v starts empty and is returned whatever the call reports.
  cli_read_key_value(path, key, v);
  return v;
}

// The words are views into the caller's line, which has to outlive them.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = line.size();
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::vector<std::string_view> list_items(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t at = text.find("]|[");
    std::string_view item = text.substr(0, at);
    // "a]|[[null]]|[b" splits into "a", "[null]" and "b", and only "a" and "b" are kept.
    if (!item.empty() && item != "[null]") out.push_back(item);
    // Without a further separator the item was the whole remaining text, so the list is done.
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 3);
  }
  return out;
}

}  // namespace pagegen
