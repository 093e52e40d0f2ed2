// The code-page tables and the hex decoding of the serial line.
#include <gtest/gtest.h>

#include "modemd/charset.h"
#include "modemd/charset_state.h"

namespace modemd {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(ModemdCharset, IsoToPcc) {
  const Case cases[] = {
      {"ascii stays", "Hello +1", "Hello +1"},
      {"e acute", "\xE9", "\x82"},
      {"c1 control becomes blank", "a\x90z", "a z"},
      {"unlisted latin-1 becomes blank", "\xA0\xA2\xFE", "   "},
      {"pound, section, y diaeresis", "\xA3\xA7\xFF", "\x9C\x15\x98"},
  };
  for (const Case& c : cases) EXPECT_EQ(Iso2Pcc(c.in), c.out) << c.name;
}

TEST(ModemdCharset, PccToIso) {
  const Case cases[] = {
      {"ascii stays", "Hi there", "Hi there"},
      {"e acute", "\x82", "\xE9"},
      {"greek letters listed as blanks", "\xE8\xE2\xEA\xE4\xE9", "     "},
      {"unlisted high byte becomes blank", "\xB0\xFF", "  "},
      {"section sign", "\x15", "\xA7"},
      {"cent", "\x9B", "\xA2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Pcc2Iso(c.in), c.out) << c.name;
}

TEST(ModemdCharset, RoundTripOfListedLetters) {
  const std::string letters = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xE9\xE8\xE0\xF1";
  EXPECT_EQ(Pcc2Iso(Iso2Pcc(letters)), letters);
}

// Every byte of both tables, not a sample: each of the 256 bytes converts
// as the tables below say, and every character whose table entries lead
// back to it survives the way out and back.
TEST(ModemdCharset, WholeTablesByteForByteAndRoundTrip) {
  const std::pair<int, int> iso_to_pcc[] = {
      {0xA1, 0xAD}, {0xA3, 0x9C}, {0xA5, 0x9D}, {0xA7, 0x15}, {0xBF, 0xA8}, {0xC4, 0x8E},
      {0xC5, 0x8F}, {0xC6, 0x92}, {0xC7, 0x80}, {0xC9, 0x90}, {0xD1, 0xA5}, {0xD6, 0x99},
      {0xD8, 0x9D}, {0xDC, 0x9A}, {0xDF, 0xE1}, {0xE0, 0x85}, {0xE1, 0xA0}, {0xE2, 0x83},
      {0xE4, 0x84}, {0xE5, 0x86}, {0xE6, 0x91}, {0xE7, 0x87}, {0xE8, 0x8A}, {0xE9, 0x82},
      {0xEA, 0x88}, {0xEB, 0x89}, {0xEC, 0x8D}, {0xED, 0xA1}, {0xEE, 0x8C}, {0xEF, 0x8B},
      {0xF1, 0xA4}, {0xF2, 0x95}, {0xF3, 0xA2}, {0xF4, 0x93}, {0xF6, 0x94}, {0xF8, 0x9B},
      {0xF9, 0x97}, {0xFA, 0xA3}, {0xFB, 0x96}, {0xFC, 0x81}, {0xFF, 0x98}};
  const std::pair<int, int> pcc_to_iso[] = {
      {0x9C, 0xA3}, {0x9D, 0xA5}, {0x8A, 0xE8}, {0x82, 0xE9}, {0x97, 0xF9}, {0x8D, 0xEC},
      {0x95, 0xF2}, {0x80, 0xC7}, {0x8F, 0xC5}, {0x86, 0xE5}, {0xE8, 0x20}, {0xE2, 0x20},
      {0xEA, 0x20}, {0xE4, 0x20}, {0xE9, 0x20}, {0x92, 0xC6}, {0x91, 0xE6}, {0xE1, 0xDF},
      {0x90, 0xC9}, {0xAD, 0xA1}, {0x8E, 0xC4}, {0x99, 0xD6}, {0xA5, 0xD1}, {0x9A, 0xDC},
      {0x15, 0xA7}, {0xA8, 0xBF}, {0x84, 0xE4}, {0x94, 0xF6}, {0xA4, 0xF1}, {0x81, 0xFC},
      {0x85, 0xE0}, {0x83, 0xE2}, {0x87, 0xE7}, {0x88, 0xEA}, {0x89, 0xEB}, {0x8B, 0xEF},
      {0x8C, 0xEE}, {0x93, 0xF4}, {0x96, 0xFB}, {0x98, 0xFF}, {0xA0, 0xE1}, {0xA1, 0xED},
      {0xA2, 0xF3}, {0xA3, 0xFA}, {0x9B, 0xA2}};
  int out[256], back[256];
  for (int b = 0; b < 256; ++b) {
    out[b] = b < 0x80 ? b : 0x20;
    back[b] = b < 0x80 && b != 0x15 ? b : 0x20;
  }
  for (auto [from, to] : iso_to_pcc) out[from] = to;
  for (auto [from, to] : pcc_to_iso) back[from] = to;
  auto byte = [](int b) { return std::string(1, static_cast<char>(b)); };
  int round_trips = 0;
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(Iso2Pcc(byte(b)), byte(out[b])) << "ISO byte " << b;
    EXPECT_EQ(Pcc2Iso(byte(b)), byte(back[b])) << "code page byte " << b;
    if (back[out[b]] != b) continue;
    ++round_trips;
    EXPECT_EQ(Pcc2Iso(Iso2Pcc(byte(b))), byte(b)) << "ISO byte " << b << " out and back";
  }
  EXPECT_EQ(round_trips, 0x80 - 1 + 39) << "ASCII but 0x15, and the listed letters";
}

TEST(ModemdCharset, HexDecoding) {
  EXPECT_EQ(hex_decode("48656C6C6F"), "Hello");
  EXPECT_EQ(hex_decode("48656c6c6f"), "Hello");
  EXPECT_EQ(hex_decode("4865ZZ6C"), "He") << "stops at the first pair that is not hex";
  EXPECT_EQ(hex_decode("486"), "H") << "an odd digit at the end is left out";
  EXPECT_EQ(hex_decode(std::string(700, 'A')).size(), 280u) << "bounded to the 280-byte area";
}

}  // namespace
}  // namespace modemd

namespace modemd {
namespace {

// Whoever switched the modem first keeps it, but a job takes over from a
// direct message; the parking pair only concerns a direct message's switch.
TEST(CharsetStateRule, SwitchesClaimOnlyAFreeModemAndParkingOnlyADirectSwitch) {
  using S = CharsetState;
  using E = CharsetEvent;
  struct Case { S from; E event; S to; } cases[] = {
      {S::kOwn, E::kSwitchedForDirect, S::kDirect},
      {S::kJob, E::kSwitchedForDirect, S::kJob},
      {S::kDirect, E::kSwitchedForJob, S::kJob},
      {S::kDirectPending, E::kSwitchedForJob, S::kDirectPending},
      {S::kOwn, E::kSwitchedForPendingOfJob, S::kJob},
      {S::kDirect, E::kSwitchedForPendingOfJob, S::kDirect},
      {S::kDirect, E::kDirectParked, S::kDirectPending},
      {S::kJob, E::kDirectParked, S::kJob},
      {S::kDirectPending, E::kParkedDirectSent, S::kDirect},
      {S::kOwn, E::kParkedDirectSent, S::kOwn},
      {S::kDirectPending, E::kSwitchedForLoopBack, S::kJob},
      {S::kDirectPending, E::kBackToOwn, S::kOwn},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_charset_state(c.from, c.event), c.to)
        << static_cast<int>(c.from) << " on " << static_cast<int>(c.event);
}

}  // namespace
}  // namespace modemd
