// The two code-page tables of the serial line and the hex decoding of
// texts read while the modem works in its "HEX" character set.
#include "modemd/charset.h"

#include <array>
#include <cstdio>
#include "common-quillon/debug_log.h"
#include "common-quillon/parsing.h"

namespace modemd {
namespace {

// Translates serial-line text byte for byte between two code pages, and turns hex digits back into
// bytes. At compile time each pair list is expanded into a 256-entry lookup, which its translator
// indexes with the input byte; the hex decoder uses neither. Both translators overwrite a copy of
// the input, so the length never changes and position i of the result belongs to position i of the
// input. The two directions are not inverses: 0xD8 goes out as 0x9D, which comes back as 0xA5.
struct Pair {
  unsigned char from, to;
};

// ISO 8859-1 (0xA0..0xFF) to code page 437; bytes not listed become blanks.
constexpr Pair kIsoToPcc[] = {
    {0xA1, 0xAD}, {0xA3, 0x9C}, {0xA5, 0x9D}, {0xA7, 0x15}, {0xBF, 0xA8}, {0xC4, 0x8E},
    {0xC5, 0x8F}, {0xC6, 0x92}, {0xC7, 0x80}, {0xC9, 0x90}, {0xD1, 0xA5}, {0xD6, 0x99},
    {0xD8, 0x9D}, {0xDC, 0x9A}, {0xDF, 0xE1}, {0xE0, 0x85}, {0xE1, 0xA0}, {0xE2, 0x83},
    {0xE4, 0x84}, {0xE5, 0x86}, {0xE6, 0x91}, {0xE7, 0x87}, {0xE8, 0x8A}, {0xE9, 0x82},
    {0xEA, 0x88}, {0xEB, 0x89}, {0xEC, 0x8D}, {0xED, 0xA1}, {0xEE, 0x8C}, {0xEF, 0x8B},
    {0xF1, 0xA4}, {0xF2, 0x95}, {0xF3, 0xA2}, {0xF4, 0x93}, {0xF6, 0x94}, {0xF8, 0x9B},
    {0xF9, 0x97}, {0xFA, 0xA3}, {0xFB, 0x96}, {0xFC, 0x81}, {0xFF, 0x98},
};

// Code page 437 to ISO 8859-1; the Greek letters map to blanks on purpose.
constexpr Pair kPccToIso[] = {
    {0x9C, 0xA3}, {0x9D, 0xA5}, {0x8A, 0xE8}, {0x82, 0xE9}, {0x97, 0xF9}, {0x8D, 0xEC},
    {0x95, 0xF2}, {0x80, 0xC7}, {0x8F, 0xC5}, {0x86, 0xE5}, {0xE8, 0x20}, {0xE2, 0x20},
    {0xEA, 0x20}, {0xE4, 0x20}, {0xE9, 0x20}, {0x92, 0xC6}, {0x91, 0xE6}, {0xE1, 0xDF},
    {0x90, 0xC9}, {0xAD, 0xA1}, {0x8E, 0xC4}, {0x99, 0xD6}, {0xA5, 0xD1}, {0x9A, 0xDC},
    {0x15, 0xA7}, {0xA8, 0xBF}, {0x84, 0xE4}, {0x94, 0xF6}, {0xA4, 0xF1}, {0x81, 0xFC},
    {0x85, 0xE0}, {0x83, 0xE2}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB}, {0x8B, 0xEF},
    {0x8C, 0xEE}, {0x93, 0xF4}, {0x96, 0xFB}, {0x98, 0xFF}, {0xA0, 0xE1}, {0xA1, 0xED},
    {0xA2, 0xF3}, {0xA3, 0xFA}, {0x9B, 0xA2},
};

// A 256-entry lookup; -1 marks a byte the table does not list.
template <size_t N>
constexpr std::array<int, 256> make_lookup(const Pair (&pairs)[N]) {
  std::array<int, 256> table{};
  // The braces above fill the table with 0, which is itself a byte value, so the mark has to be
  // written in. The elements are int because -1 lies outside 0..255.
  for (int& v : table) v = -1;
  for (const Pair& p : pairs) table[p.from] = p.to;
  return table;
}

constexpr auto kIsoLookup = make_lookup(kIsoToPcc);
constexpr auto kPccLookup = make_lookup(kPccToIso);

}  // namespace

std::string Iso2Pcc(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    // Where char is signed, 0xE9 would read as a negative number, pass for a byte below 0x80 and
    // index before the table; the cast prevents both.
    unsigned char in = static_cast<unsigned char>(text[i]);
    if (in < 0x80) continue;
    unsigned char pc = 0x20;
    // 0xE9 is listed and becomes 0x82; 0xC0 is not and keeps the blank set above.
    if (in >= 0xA0 && kIsoLookup[in] >= 0) pc = static_cast<unsigned char>(kIsoLookup[in]);
    out[i] = static_cast<char>(pc);
    smsgw::diagnostic("debug: %s: %d: %s: converting iso[%zu]:[%x] to pcc[%zu]:[%x]\n",
                 "modemd/charset", __LINE__, "Iso2Pcc", i, in, i, pc);
  }
  return out;
}

std::string Pcc2Iso(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char in = static_cast<unsigned char>(text[i]);
    // The lookup comes before any range test because one listed byte, 0x15, lies below 0x80 and
    // must still become 0xA7.
    if (kPccLookup[in] >= 0) {
      out[i] = static_cast<char>(kPccLookup[in]);
      // Only bytes that end as a blank reach the debug line below, which is why it can print a
      // fixed 0x20. 0x82 becomes 0xE9 silently, while 0xE8, listed with a blank as its target, is
      // reported.
      if (kPccLookup[in] != 0x20) continue;
    } else if (in >= 0x80 || in == 0x15) {
      out[i] = ' ';
    } else {
      continue;
    }
    smsgw::diagnostic("debug: %s: %d: %s: converting ip[%zu]:[%x] to op[%zu]:[%x]\n",
                 "modemd/charset", __LINE__, "Pcc2Iso", i, in, i, 0x20);
  }
  return out;
}

std::string hex_decode(std::string_view hex, size_t max_bytes) {
  std::string out;
  // Testing i + 1 drops an odd last digit ("41F" gives the single byte 0x41) and, unlike size() -
  // 1, cannot wrap around on empty input.
  for (size_t i = 0; i + 1 < hex.size() && out.size() < max_bytes; i += 2) {
    int hi = hex_digit_value(hex[i]), lo = hex_digit_value(hex[i + 1]);
    // Bytes decoded before the bad pair are kept, so the caller gets a shortened text and no sign
    // of an error.
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace modemd
