// The address book import and export pages: the uploaded file's column
// captions, whether the import started, and whether an export is ready.
#include "web/pagegen/escape.h"
#include "web/pagegen/files.h"
#include "web/pagegen/tag_support.h"
#include "web/pagegen/tags.h"

namespace pagegen {

// The comma-separated fields of a caption row; double quotes group a field
// holding commas and are removed around it.
std::vector<std::string> csv_captions(std::string_view row) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : row) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.push_back(current);
      current.clear();
    } else if (c != '\r' && c != '\n') {
      current += c;
    }
  }
  out.push_back(current);
  return out;
}

void csv_format_file(Page& p, const Args&) {
  auto bytes = read_file("/var/run/max_filled_row", 1999);
  if (!bytes) return;
  auto lines = split_lines(*bytes);
  std::string trace;
  p << "<script>\n";
  if (!lines.empty()) {
    for (const std::string& f : csv_captions(lines.front())) {
      p << "selarr[i++]=\"" << js(f) << "\";\n";
      trace += "target - " + f + "\n";
    }
  }
  p << "</script>\n";
  write_file("/var/run/hp_trg", trace);
  remove_file("/var/run/max_filled_row");
}

void csv_format_file_status(Page& p, const Args&) {
  p << hidden("csvfrmt", file_exists("/var/run/csv_format") ? "1" : "0");
  remove_file("/var/run/csv_format");
}

void get_csv_file(Page&, const Args&) { remove_file("/var/run/csv_export"); }

void get_csv_file_name(Page& p, const Args&) {
  p << "csvFileflag = \"" << (file_exists("/var/run/csv_export") ? "1" : "0") << "\";\n"
    << "csvFileName = \"" << (file_exists("/var/run/ab_csv.tar.gz") ? "1" : "0") << "\";\n";
}

}  // namespace pagegen
