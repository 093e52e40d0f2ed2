// Time value checks.
#include "confsh/time_checks.h"

namespace confsh {

namespace {

// Reads 1 or 2 digits at pos; -1 when there are none or more than 2.
int read_number(std::string_view w, size_t& pos, size_t max_digits) {
  // Kept to count the digits taken; pos itself moves on for the caller.
  size_t start = pos;
  int n = 0;
  while (pos < w.size() && w[pos] >= '0' && w[pos] <= '9' && pos - start < max_digits)
    n = n * 10 + (w[pos++] - '0');
  // A digit left over after max_digits makes the number too long: with a limit of 2, "123" stops
  // before the 3 and gives -1.
  if (pos == start || (pos < w.size() && w[pos] >= '0' && w[pos] <= '9')) return -1;
  return n;
}

bool clock_from(std::string_view w, size_t pos) {
  int hours = read_number(w, pos, 2);
  if (hours < 0 || hours > 23 || pos >= w.size() || w[pos] != ':') return false;
  ++pos;
  int minutes = read_number(w, pos, 2);
  // pos must have reached the end, which refuses "5:30x".
  return minutes >= 0 && minutes < 60 && pos == w.size();
}

bool has_sign(std::string_view w) { return !w.empty() && (w[0] == '+' || w[0] == '-'); }

}  // namespace

bool is_time_zone_offset(std::string_view w) { return has_sign(w) && clock_from(w, 1); }

bool is_daylight_offset(std::string_view w) {
  if (!has_sign(w)) return false;
  size_t pos = 1;
  // Three digits are needed for 120; the range check then refuses 121 to 999.
  int n = read_number(w, pos, 3);
  return n >= 0 && n <= 120 && pos == w.size();
}

bool is_clock_time(std::string_view w) { return clock_from(w, 0); }

}  // namespace confsh
