// The file operations of the configuration-file library: key/value files,
// option files, line lists and field lookups. Each operation reads with the
// line buffer its callers have always had (1024, 256 or 255 bytes), so a
// longer line is read, compared and written as several pieces; every
// change goes through a temporary file under /tmp (see file_rewrite.h).
#include "cm/cli_common_api.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cm/file_rewrite.h"
#include "cm/result_buffer.h"

using cm::FilePtr;
using cm::LineReader;
using cm::Rewrite;

namespace {

constexpr size_t key_value_buffer = 256;
constexpr size_t key_list_buffer = 1024;
constexpr size_t line_list_buffer = 255;
constexpr const char* success = "SUCCESS";
constexpr const char* error = "ERROR";

bool has_newline(const char* text) { return std::strchr(text, '\n') != nullptr; }

// True when the C string line begins with key and then separator. A plain
// loop: most lines differ from the key within a few characters.
inline bool begins_with_key(const char* line, std::string_view key, char separator) {
  for (char c : key)
    if (*line++ != c) return false;
  return *line == separator;
}

// A key/value line "key=...": the key, then at once "=".
bool key_value_matches(const char* line, std::string_view key) {
  return begins_with_key(line, key, '=');
}

// An option line "key value": the key, then one blank.
bool option_matches(const char* line, std::string_view key) {
  return begins_with_key(line, key, ' ');
}

// strtok splitting: any run of delimiter characters separates two fields,
// and empty fields disappear.
std::vector<std::string_view> split_fields(std::string_view text, std::string_view delimiters) {
  std::vector<std::string_view> fields;
  size_t pos = text.find_first_not_of(delimiters);
  while (pos != std::string_view::npos) {
    size_t end = text.find_first_of(delimiters, pos);
    if (end == std::string_view::npos) end = text.size();
    fields.push_back(text.substr(pos, end - pos));
    pos = text.find_first_not_of(delimiters, end);
  }
  return fields;
}

// Opens the target of a rewrite. A missing file counts as empty when
// missing_is_empty; *in stays null then.
bool open_target(const std::string& target, bool missing_is_empty, FilePtr* in) {
  if (target.empty()) return false;
  in->reset(std::fopen(target.c_str(), "r"));
  return *in || (missing_is_empty && errno == ENOENT);
}

// Value of the first line that `matches`, newline removed, starting after
// the key and its separator.
template <typename Match>
int read_first_value(const char* path, const char* key, std::string& out, Match matches) {
  if (!key) return 0;
  FilePtr in = cm::open_appliance(path, "r");
  if (!in) return 0;
  std::string_view k(key);
  LineReader lines(in.get(), key_value_buffer);
  while (lines.next()) {
    if (matches(lines.c_str(), k)) {
      out.assign(lines.text().substr(k.size() + 1));
      return 1;
    }
  }
  return 0;
}

// Shared by cli_remove_line and cli_remove_once.
int remove_equal_lines(const char* path, const char* line, bool only_first,
                       const char* temp_template, const char* label) {
  if (!line) return 0;
  std::string target = cm::full_path(path);
  FilePtr in;
  if (!open_target(target, false, &in)) return 0;
  Rewrite out(temp_template, target);
  bool dropped = false;
  LineReader lines(in.get(), line_list_buffer);
  while (lines.next()) {
    // Only a whole line is dropped: a piece of a longer one stays.
    bool whole = lines.ends_line() && !lines.continues_line();
    if (!(only_first && dropped) && whole && lines.text() == line) {
      dropped = true;
      continue;
    }
    out.put(lines.piece());
  }
  if (lines.failed()) return 0;
  return out.replace(label) ? 1 : 0;
}

}  // namespace

// --- key/value files -------------------------------------------------------

int cli_write_key_value(const char* path, const char* key, const char* value) {
  if (!key || !*key || !value || has_newline(key) || has_newline(value)) return 0;
  std::string target = cm::full_path(path);
  FilePtr in;
  if (!open_target(target, true, &in)) return 0;
  Rewrite out("/tmp/cm-cli-common-api-write-XXXXXX", target);
  std::string_view k(key);
  std::string record = std::string(key) + "=" + value;
  bool replaced = false;
  if (in) {
    LineReader lines(in.get(), key_value_buffer);
    bool dropping = false;  // the rest of a replaced line longer than the buffer
    while (lines.next()) {
      if (dropping) {
        dropping = !lines.ends_line();
      } else if (key_value_matches(lines.c_str(), k)) {
        out.put(record + "\n");
        replaced = true;
        dropping = !lines.ends_line();
      } else {
        out.put(lines.piece());
      }
    }
    if (lines.failed()) return 0;
  }
  if (!replaced) out.put_new_line(record);
  return out.move("cm/cli_common_api:cli_write_key_value:move") ? 1 : 0;
}

int cli_read_key_value(const char* path, const char* key, std::string& out) {
  return read_first_value(path, key, out, key_value_matches);
}

int cli_read_key_values(const char* path, int count, const char* const keys[],
                        std::string values[]) {
  if (!path || count < 0 || !keys || !values) return 0;
  int wanted = 0;
  for (; wanted < count; ++wanted) {
    if (!keys[wanted]) return 0;
    if (!*keys[wanted]) break;
  }
  FilePtr in = cm::open_appliance(path, "r");
  if (!in) return 0;
  int matches = 0;
  LineReader lines(in.get(), key_list_buffer);
  while (matches < wanted && lines.next()) {
    std::string_view text = lines.text();
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = text.substr(0, eq);
    for (int k = 0; k < wanted; ++k) {
      if (name == keys[k]) {
        values[k].assign(text.substr(eq + 1));
        ++matches;
      }
    }
  }
  return 1;
}

// --- option files ----------------------------------------------------------

int cli_read_option(const char* path, const char* key, std::string& out) {
  return read_first_value(path, key, out, option_matches);
}

const char* cli_write_to_options_file(const char* path, const char* key, const char* value,
                                      int mode) {
  if (!key || !*key || has_newline(key) || (value && has_newline(value))) return error;
  std::string target = cm::full_path(path);
  FilePtr in;
  if (!open_target(target, true, &in)) return error;
  Rewrite out("/tmp/cm-cli-common-api-wropt-XXXXXX", target);
  std::string record = key;
  if (value && mode != 1) record += std::string(" ") + value;
  bool replaced = false;
  if (in) {
    LineReader lines(in.get(), key_value_buffer);
    bool dropping = false;  // the rest of a replaced line longer than the buffer
    while (lines.next()) {
      std::string_view piece = lines.piece();
      bool hit = (mode == 0 && piece.starts_with(key)) ||
                 (mode == 1 && piece.find(':') != std::string_view::npos);
      if (dropping) {
        dropping = !lines.ends_line();
      } else if (hit) {
        out.put(record + "\n");
        replaced = true;
        dropping = !lines.ends_line();
      } else {
        out.put(piece);
      }
    }
    if (lines.failed()) return error;
  }
  if (!replaced) out.put_new_line(record);
  return out.replace("cm/cli_common_api:cli_write_to_options_file:rename") ? success : error;
}

// --- line lists ------------------------------------------------------------

int cli_add_line(const char* path, const char* line) {
  if (!line || has_newline(line)) return 0;
  FilePtr in = cm::open_appliance(path, "r");
  if (!in) return 0;
  char last = '\n';
  LineReader lines(in.get(), line_list_buffer);
  while (lines.next()) {
    if (lines.text() == line) return 1;
    last = lines.piece().back();
  }
  if (lines.failed()) return 0;
  in.reset();
  FilePtr app = cm::open_appliance(path, "a");
  if (!app) return 0;
  std::string record = (last == '\n' ? "" : "\n") + std::string(line) + "\n";
  bool ok = std::fwrite(record.data(), 1, record.size(), app.get()) == record.size();
  ok = (std::fclose(app.release()) == 0) && ok;
  return ok ? 1 : 0;
}

int cli_line_exists(const char* path, const char* line) {
  if (!line) return 0;
  FilePtr in = cm::open_appliance(path, "r");
  if (!in) return 0;
  LineReader lines(in.get(), line_list_buffer);
  while (lines.next())
    if (lines.text() == line) return 1;
  return 0;
}

int cli_remove_line(const char* path, const char* line) {
  return remove_equal_lines(path, line, false, "/tmp/cm-cli-common-api-rmln-XXXXXX",
                            "cm/cli_common_api:cli_remove_line:rename");
}

int cli_remove_once(const char* path, const char* line) {
  return remove_equal_lines(path, line, true, "/tmp/cm-cli-common-api-rmon-XXXXXX",
                            "cm/cli_common_api:cli_remove_once:rename");
}

const char* cli_replace_line(const char* path, const char* pattern, const char* text) {
  if (!pattern || !*pattern || !text) return error;
  std::string target = cm::full_path(path);
  FilePtr in;
  if (!open_target(target, false, &in)) return error;
  Rewrite out("/tmp/cm-cli-common-api-rpln-XXXXXX", target);
  std::string record = text;
  if (record.empty() || record.back() != '\n') record += '\n';
  bool found = false;
  // A line is held until its last piece, so that a line longer than the
  // buffer is replaced whole whichever piece holds the pattern.
  std::string held;
  bool hit = false;
  auto end_line = [&] {
    out.put(hit ? std::string_view(record) : std::string_view(held));
    found = found || hit;
    held.clear();
    hit = false;
  };
  LineReader lines(in.get(), line_list_buffer);
  while (lines.next()) {
    hit = hit || lines.text().find(pattern) != std::string_view::npos;
    held += lines.piece();
    if (lines.ends_line()) end_line();
  }
  if (!held.empty()) end_line();
  if (!found || lines.failed()) return error;  // the temporary file goes with out
  return out.replace("cm/cli_common_api:cli_replace_line:rename") ? success : error;
}

int string_search_and_replace(const char* path, const char* pattern, const char* replacement,
                              const char* delimiter) {
  constexpr size_t max_fields = 64, max_field = 127, max_line = 255;
  if (!pattern || !*pattern || !replacement || !delimiter || !*delimiter) return -1;
  std::string target = cm::full_path(path);
  FilePtr in;
  if (!open_target(target, false, &in)) return -1;
  Rewrite out("/tmp/cm-cli-common-api-grep-XXXXXX", target);
  LineReader lines(in.get(), key_value_buffer);
  while (lines.next()) {
    std::string_view text = lines.text();
    if (text.find(delimiter) == std::string_view::npos ||
        text.find(pattern) == std::string_view::npos) {
      out.put(lines.piece());
      continue;
    }
    // A line that does not fit the rebuild limits fails the whole call
    // rather than being cut short; so does one longer than the buffer,
    // whose pieces cannot be rebuilt one by one.
    if (!lines.ends_line() || lines.continues_line()) return -1;
    std::vector<std::string_view> fields = split_fields(text, delimiter);
    if (fields.size() > max_fields) return -1;
    std::string rebuilt;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].size() > max_field) return -1;
      if (i) rebuilt += delimiter;
      rebuilt += fields[i] == pattern ? std::string_view(replacement) : fields[i];
    }
    if (rebuilt.size() > max_line) return -1;
    out.put(rebuilt + "\n");
  }
  if (lines.failed()) return -1;
  return out.replace("cm/cli_common_api:string_search_and_replace:rename") ? 0 : -1;
}

// --- field lookups ---------------------------------------------------------

int cli_field_exists(const char* value, const cli_field_spec& spec) {
  if (!value || spec.path.empty() || spec.path.size() > 199 || spec.delimiter.empty() ||
      spec.delimiter.size() > 5 || spec.column < 1)
    return 0;
  std::string candidate;
  if (spec.prefix) candidate += spec.prefix;
  candidate += value;
  if (spec.suffix) candidate += spec.suffix;
  FilePtr in = cm::open_appliance(spec.path.c_str(), "r");
  if (!in) return 0;
  LineReader lines(in.get(), key_value_buffer);
  while (lines.next()) {
    std::string_view text = lines.text();
    if (text.find(spec.delimiter) == std::string_view::npos) continue;
    std::vector<std::string_view> fields = split_fields(text, spec.delimiter);
    size_t column = static_cast<size_t>(spec.column);
    if (column <= fields.size() && fields[column - 1] == candidate) return 1;
  }
  return 0;
}

int cli_get_route_field(const char* name, std::string& out) {
  if (!name) return 0;
  FilePtr in = cm::open_appliance("/var/config/routes", "r");
  if (!in) return 0;
  LineReader lines(in.get(), key_value_buffer);
  while (lines.next()) {
    std::vector<std::string_view> fields = split_fields(lines.text(), " \t");
    if (fields.size() >= 3 && fields[1] == name) {
      out.assign(fields[2]);
      return 1;
    }
  }
  return 0;
}

const char* cli_get_address_field(const char* path, const char* name, char selector) {
  if (!name || (selector != 'i' && selector != 'm' && selector != 'b')) return error;
  FilePtr in = cm::open_appliance(path, "r");
  if (!in) return error;
  LineReader lines(in.get(), key_value_buffer);
  while (lines.next()) {
    std::vector<std::string_view> fields = split_fields(lines.text(), " \t");
    if (fields.empty() || fields[0] != name) continue;
    if (fields.size() < 3) return error;
    std::string address(fields[1]), netmask(fields[2]);
    char* result = cm::result_buffer();
    if (selector == 'i') {
      std::snprintf(result, cm::result_buffer_size, "%s", address.c_str());
    } else if (selector == 'm') {
      std::snprintf(result, cm::result_buffer_size, "%s", netmask.c_str());
    } else {
      int prefix = cli_netmask_to_prefix(netmask.c_str());
      if (prefix == 0) return error;
      std::snprintf(result, cm::result_buffer_size, "%s/%d", address.c_str(), prefix);
    }
    return result;
  }
  return error;
}
