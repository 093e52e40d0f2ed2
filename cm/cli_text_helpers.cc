// The text helpers of the configuration-file library: on/off words, dotted
// IPv4 addresses and netmasks, and the tokenizer, with the two static
// buffers whose results stay valid until the next call.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cm/cli_common_api.h"
#include "cm/result_buffer.h"

namespace cm {

char* result_buffer() {
  static char buffer[result_buffer_size];
  return buffer;
}

}  // namespace cm

namespace {

// One "%d" conversion: optional white space, an optional sign, at least one
// digit. Values beyond the int range are clamped (they fail every range
// check anyway).
bool scan_decimal(const char*& p, long long& value) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
    if (value <= INT_MAX) value = value * 10 + (*p - '0');
  if (negative) value = -value;
  return true;
}

// Reads text as "%d.%d.%d.%d%s" must read it to yield exactly four items:
// four numbers joined by dots and nothing but white space after them. Each
// number must lie in 0..255.
bool read_dotted_quad(const char* text, long long n[4]) {
  if (!text) return false;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && *p++ != '.') return false;
    if (!scan_decimal(p, n[i])) return false;
    if (n[i] < 0 || n[i] > 255) return false;
  }
  for (; *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  return true;
}

uint32_t to_bits(const long long n[4]) {
  return static_cast<uint32_t>((n[0] << 24) | (n[1] << 16) | (n[2] << 8) | n[3]);
}

const char* print_dotted(uint32_t bits) {
  char* out = cm::result_buffer();
  std::snprintf(out, cm::result_buffer_size, "%d.%d.%d.%d", int(bits >> 24), int((bits >> 16) & 255),
                int((bits >> 8) & 255), int(bits & 255));
  return out;
}

}  // namespace

int cli_is_enable_or_disable(const char* word) {
  if (!word) return 0;
  std::string_view w(word);
  return std::string_view("enable").starts_with(w) || std::string_view("disable").starts_with(w);
}

int cli_is_valid_ip(const char* text) {
  long long n[4];
  return read_dotted_quad(text, n) && n[0] < 224 && n[3] != 255;
}

int cli_netmask_to_prefix(const char* text) {
  long long n[4];
  if (!read_dotted_quad(text, n) || n[0] < 128) return 0;
  uint32_t mask = to_bits(n);
  while ((mask & 1) == 0) mask >>= 1;  // the top bit is set, so this ends
  int ones = 0;
  for (; mask & 1; mask >>= 1) ++ones;
  return mask == 0 ? ones : 0;
}

const char* cli_prefix_to_netmask(const char* text) {
  long n = text ? std::strtol(text, nullptr, 10) : 0;
  uint32_t mask = 0;
  if (n >= 32)
    mask = 0xffffffffu;
  else if (n > 0)
    mask = ~((uint32_t{1} << (32 - n)) - 1);
  return print_dotted(mask);
}

const char* cli_network_address(const char* address, const char* netmask) {
  long long a[4], m[4];
  if (!read_dotted_quad(address, a) || !read_dotted_quad(netmask, m)) return "ERROR";
  return print_dotted(to_bits(a) & to_bits(m));
}

int cli_tokenize(const char* text, char* out[], const char* delimiters) {
  static char buffer[256];
  if (!out) return 0;
  out[0] = nullptr;
  if (!text || !delimiters) return 0;
  std::strncpy(buffer, text, sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  int count = 0;
  char* save = nullptr;
  for (char* field = strtok_r(buffer, delimiters, &save); field;
       field = strtok_r(nullptr, delimiters, &save))
    out[count++] = field;
  out[count] = nullptr;
  return count;
}
