// The configuration-file library: reading and rewriting the plain-text
// files that hold the appliance's settings and lists, almost all of them
// under /var/config. Three shapes of file, one record per line:
//   key/value files   "key=value"
//   option files      "key value" or the bare "key"
//   line lists        one item per line
// plus helpers for dotted IPv4 addresses and netmasks and a tokenizer.
//
// Paths are appliance paths; the root (SMSGW_ROOT) is put in front here,
// temporary files included. Changed files are rewritten whole through a
// mkstemp file under /tmp (which must exist below the root) and rename();
// the target is replaced only once the new content is written in full, so
// a failed rewrite leaves it as it was. No locks are taken. Paths that are
// null, empty, hold a ".." component, or are relative while a root is set
// are refused with the operation's failure result. Keys, values and lines
// written as one record may not hold a newline. The library
// keeps no state between calls apart from two static result buffers (see
// cli_prefix_to_netmask and cli_tokenize); nothing here is reentrant.
#pragma once

#include <cstdint>
#include <string>

// --- key/value files -------------------------------------------------------

// Replaces every line "key=..." by "key=value", or appends it when none
// matched; a missing file is created with that one line. 1, or 0 when the
// file cannot be created, the temporary file cannot be made or the new
// content cannot be put in place (rename, or copy across file systems).
int cli_write_key_value(const char* path, const char* key, const char* value);

// The value of the first line "key=...", newline removed, into out. 0 (out
// untouched) when the file is missing or no line matches.
int cli_read_key_value(const char* path, const char* key, std::string& out);

// Reads up to count keys in one pass (the list also ends at the first empty
// key) into values[i]. 1 whenever the file could be opened.
int cli_read_key_values(const char* path, int count, const char* const keys[],
                        std::string values[]);

// --- option files ----------------------------------------------------------

// The rest of the first line "key value" into out; 1 / 0.
int cli_read_option(const char* path, const char* key, std::string& out);

// Mode 0: lines beginning with key become "key value" (or "key"); mode 1:
// lines containing ":" become the bare key; other modes replace nothing.
// Appends the new line when nothing was replaced. value null: the bare key.
// "SUCCESS" / "ERROR" (also when the rename fails).
const char* cli_write_to_options_file(const char* path, const char* key, const char* value,
                                      int mode);

// --- line lists ------------------------------------------------------------

int cli_add_line(const char* path, const char* line);
int cli_line_exists(const char* path, const char* line);
int cli_remove_line(const char* path, const char* line);
int cli_remove_once(const char* path, const char* line);

// Every line containing pattern becomes text (+ "\n" unless text ends with
// one). "ERROR" when nothing contained the pattern (the file untouched).
const char* cli_replace_line(const char* path, const char* pattern, const char* text);

// In lines holding both delimiter and pattern, fields equal to pattern
// become replacement (strtok splitting, empty fields disappear). 0 / -1;
// -1 (the file untouched) also when such a line is too long to rebuild: more
// than 64 fields, a field over 127 or a result over 255 characters, or a
// line longer than the 256-byte buffer.
int string_search_and_replace(const char* path, const char* pattern, const char* replacement,
                              const char* delimiter);

// --- field lookups ---------------------------------------------------------

struct cli_field_spec {
  std::string path;       // up to 199 characters
  std::string delimiter;  // up to 5 characters
  char prefix = 0;        // put before the value when not 0
  char suffix = 0;        // put after the value when not 0
  int32_t column = 1;     // counted from 1
};

int cli_field_exists(const char* value, const cli_field_spec& spec);

// Third field of the first line of /var/config/routes whose second field is
// name; 1 / 0.
int cli_get_route_field(const char* name, std::string& out);

// From a file of "name address netmask" lines: 'i' address, 'm' netmask,
// 'b' "address/prefix". Points into the static result buffer, or "ERROR".
const char* cli_get_address_field(const char* path, const char* name, char selector);

// --- text helpers ----------------------------------------------------------

int cli_is_enable_or_disable(const char* word);
int cli_is_valid_ip(const char* text);
int cli_netmask_to_prefix(const char* text);

// Point into the library's static result buffer, overwritten by the next
// call of either (or of cli_get_address_field).
const char* cli_prefix_to_netmask(const char* text);
// "ERROR" when either text is not a dotted address.
const char* cli_network_address(const char* address, const char* netmask);

// Copies at most 255 characters of text into the second static buffer,
// splits it at any delimiter character (strtok rules), fills out[] with the
// fields and a null entry, returns the count. out must hold count + 1
// entries: 129 always suffice.
int cli_tokenize(const char* text, char* out[], const char* delimiters);
