// Text, model and device helpers that every program of the appliance
// carries: file sizes, the unit's model and modem count, the modem of a
// serial device, white-space trimming, single configuration values, the
// multi-character tokenizer of the "^|^" formats, a hex dump and an in-place
// character replacement and the value of a hex digit.
//
// The in-place helpers keep their C form: they take and return the same
// writable text, as the request parsers that call them expect. Paths are
// appliance paths (see root_path.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// Size in bytes from stat(); 0 when the file does not exist.
off_t get_file_size(const char* path);

// The first line of /var/run/model-no (newline included, at most 63
// characters) copied into buf, at most min(len, 64) bytes; "MX-1GSM" when
// the file is missing. Null when buf is null or len is not positive. An
// empty file prints "detect_model_no: fgets" with perror and leaves buf.
char* detect_model_no(char* buf, int len);

// 8 for "MX-8GSM", 4 for "MX-4GSM", else 1 (first 7 characters compared).
int get_modem_count();

// "/dev/ttyMU1a".."/dev/ttyMU1h" give 0..7; any other name 0.
int tty_to_modem_index(const char* device);

// The appliance device of a modem index: /dev/ttyMU1a.. for 0..7, and
// /dev/ttyS0 on a one-modem unit.
std::string modem_device(int index, int modem_count);

char* skip_leading_space(char* text);
char* trim_trailing_space(char* text);
char* cut_at_newline(char* text);

// 0 with the value copied into out (at most len - 1 characters); -1 for a
// null argument or len <= 0; -2 when the file cannot be opened; -3 when no
// line of that name has a value. Lines "name=value" and "name value".
int get_config_value(const char* path, const char* name, char* out, int len);

// Splits at the whole delimiter text; a trailing piece with no delimiter
// after it is never returned. multi_strtok keeps one static cursor.
char* multi_strtok_r(char* text, const char* delimiter, char** cursor);
char* multi_strtok(char* text, const char* delimiter);

// Rows of 16 bytes on standard error: "%06x: ", "%02x " per byte, a blank,
// the printable bytes (others as ".").
void hexdump(const void* data, size_t count);

// Replaces every old_c by new_c in place, with debug lines on stderr.
char* lame_imitation_tr(char* text, char old_c, char new_c);

// The value of a hexadecimal digit (either case), -1 for any other character.
int hex_digit_value(char c);
