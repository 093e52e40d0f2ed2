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
