// The tags' file operations over the appliance's file module.
#include "web/pagegen/files.h"

#include "common-quillon/appliance_files.h"

namespace pagegen {

// Wraps the appliance's file module for the tags and splits text into lines. A read is cut to its
// limit only after the whole file has been loaded, while failures to remove or write are dropped
// without a sign. The lines are views into the caller's text, which must outlive them.
std::optional<std::string> read_file(std::string_view appliance_path, size_t limit) {
  auto bytes = smsgw::read_file(appliance_path);
  if (!bytes) return std::nullopt;
  if (bytes->size() > limit) bytes->resize(limit);
  return std::move(*bytes);
}

bool file_exists(std::string_view appliance_path) { return smsgw::file_exists(appliance_path); }

void remove_file(std::string_view appliance_path) { (void)smsgw::remove_file(appliance_path); }

void write_file(std::string_view appliance_path, std::string_view bytes) {
  (void)smsgw::replace_file(appliance_path, bytes);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    // Only a carriage return right before a newline is removed: "a\r\n\nb" gives a, an empty line
    // and b.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace pagegen
