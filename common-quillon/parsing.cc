// The shared text, model and device helpers.
#include "common-quillon/debug_log.h"
#include "common-quillon/parsing.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common-quillon/root_path.h"

// A result of 0 can mean an empty file, a null path or a failed stat; callers cannot tell these
// apart.
off_t get_file_size(const char* path) {
  if (!path) return 0;
  struct stat st {};
  if (::stat(smsgw::root_path(path).c_str(), &st) != 0) return 0;
  return st.st_size;
}

// Falls back to "MX-1GSM" when the model file cannot be opened. If the file opens but yields no
// line, buf is left as it was, so callers should clear it first, as get_modem_count does.
char* detect_model_no(char* buf, int len) {
  if (!buf || len <= 0) return nullptr;
  size_t limit = static_cast<size_t>(len < 64 ? len : 64);
  FILE* f = std::fopen(smsgw::root_path("/var/run/model-no").c_str(), "r");
  if (!f) {
    std::strncpy(buf, "MX-1GSM", limit);
    return buf;
  }
  char line[64] = {};
  if (!std::fgets(line, sizeof line, f)) {
    std::perror("detect_model_no: fgets");
  } else {
    std::strncpy(buf, line, limit);
  }
  std::fclose(f);
  return buf;
}

int get_modem_count() {
  char model[64] = {};
  detect_model_no(model, sizeof model);
  // Only the first seven characters are compared, because the line read from the file may still
  // carry its newline; "MX-8GSM\n" counts as 8.
  if (std::strncmp(model, "MX-8GSM", 7) == 0) return 8;
  if (std::strncmp(model, "MX-4GSM", 7) == 0) return 4;
  return 1;
}

int tty_to_modem_index(const char* device) {
  if (!device) return 0;
  // The checks run left to right, so no character past the end of a shorter string is read.
  // "/dev/ttyMU1c" gives 2; a name that does not match gives 0, the same as "/dev/ttyMU1a".
  if (std::strncmp(device, "/dev/ttyMU1", 11) == 0 && device[11] >= 'a' && device[11] <= 'h' &&
      device[12] == '\0')
    return device[11] - 'a';
  return 0;
}

// With several modems this is the inverse of tty_to_modem_index: index 2 gives "/dev/ttyMU1c". The
// index is not checked against modem_count, and with one modem it is ignored.
std::string modem_device(int index, int modem_count) {
  if (modem_count <= 1) return "/dev/ttyS0";
  return std::string("/dev/ttyMU1") + static_cast<char>('a' + index);
}

// Returns a pointer further into the same buffer, so a caller that must free the text has to keep
// the original pointer.
char* skip_leading_space(char* text) {
  if (!text) return nullptr;
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

char* trim_trailing_space(char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
  return text;
}

char* cut_at_newline(char* text) {
  if (!text) return nullptr;
  if (char* nl = std::strrchr(text, '\n')) *nl = '\0';
  return text;
}

// Copies the value of the first matching line that has one, cut to len - 1 characters. Returns 0
// when found, -1 for bad arguments, -2 when the file cannot be opened and -3 when no line matches;
// out is written only on success.
int get_config_value(const char* path, const char* name, char* out, int len) {
  if (!path || !name || !out || len <= 0) return -1;
  FILE* f = std::fopen(smsgw::root_path(path).c_str(), "r");
  if (!f) return -2;
  char line[1024];
  int result = -3;
  while (result != 0 && std::fgets(line, sizeof line, f)) {
    cut_at_newline(line);
    char* p = line;
    while (*p == ' ' || *p == '\t' || *p == '=') ++p;
    char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '=') ++p;
    // Comparing lengths first makes the match exact, so "port" does not match "portal". A name
    // with no separator after it is skipped.
    if (p == start || static_cast<size_t>(p - start) != std::strlen(name) ||
        std::strncmp(start, name, p - start) != 0 || *p == '\0')
      continue;
    const char* value = p + 1;
    // An empty value does not end the search; a later line with the same name can still supply
    // one.
    if (*value == '\0') continue;
    std::strncpy(out, value, static_cast<size_t>(len) - 1);
    out[len - 1] = '\0';
    result = 0;
  }
  std::fclose(f);
  return result;
}

// Splits at the delimiter as a whole string and writes into text. A token must be closed by the
// delimiter: "a,,b," gives "a", "" and "b", whereas an unclosed tail gives null.
char* multi_strtok_r(char* text, const char* delimiter, char** cursor) {
  if (!delimiter || !*delimiter || !cursor) return nullptr;
  char* start = text ? text : *cursor;
  if (!start || !*start) {
    *cursor = nullptr;
    return nullptr;
  }
  char* hit = std::strstr(start, delimiter);
  if (!hit) {
    *cursor = nullptr;
    return nullptr;
  }
  *hit = '\0';
  *cursor = hit + std::strlen(delimiter);
  return start;
}

// One static cursor serves all callers, so finish one text before starting another, or use
// multi_strtok_r.
char* multi_strtok(char* text, const char* delimiter) {
  static char* cursor = nullptr;
  return multi_strtok_r(text, delimiter, &cursor);
}

void hexdump(const void* data, size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t row = 0; row < count; row += 16) {
    smsgw::diagnostic("%06zx: ", row);
    // Runs to a full 16 columns even in a short last row, with three blanks for each missing byte,
    // so that the character column stays aligned.
    for (size_t i = row; i < row + 16; ++i) {
      if (i < count)
        smsgw::diagnostic("%02x ", bytes[i]);
      else
        std::fputs("   ", stderr);
    }
    std::fputc(' ', stderr);
    for (size_t i = row; i < row + 16 && i < count; ++i)
      std::fputc(std::isprint(bytes[i]) ? bytes[i] : '.', stderr);
    std::fputc('\n', stderr);
  }
}

char* lame_imitation_tr(char* text, char old_c, char new_c) {
  static const char* source = "../common-quillon/parsing";
  if (!text) return nullptr;
  smsgw::diagnostic("debug: %s: entering %s(str:[%s], oldc:[%c], newc:[%c]\n", source,
               "lame_imitation_tr", text, old_c, new_c);
  for (char* p = text; *p; ++p)
    if (*p == old_c) *p = new_c;
  smsgw::diagnostic("debug: %s: exiting  %s(str:[%s], oldc:[%c], newc:[%c]\n", source,
               "lame_imitation_tr", text, old_c, new_c);
  return text;
}

// Digits of either case give 0 to 15; -1 marks anything else and must be checked before the value
// is used.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
