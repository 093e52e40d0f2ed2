// The code-page tables and the hex decoding of the serial line.
#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// A text from one character set to another through the C library's
// converter; nothing when the target set lacks one of its characters.
std::optional<std::string> convert(const char* to, const char* from, const std::string& text) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = text, out(4 * text.size(), '\0');
  char *ip = in.data(), *op = out.data();
  size_t il = in.size(), ol = out.size();
  size_t n = ::iconv(cd, &ip, &il, &op, &ol);
  ::iconv_close(cd);
  if (n == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - ol);
  return out;
}

// One byte in another single-byte set; -1 when that set has no such character.
int convert_byte(const char* to, const char* from, int b) {
  auto out = convert(to, from, std::string(1, static_cast<char>(b)));
  return out && out->size() == 1 ? static_cast<unsigned char>((*out)[0]) : -1;
}

// The Latin-1 bytes of a text written here in UTF-8.
std::string latin1(const std::string& utf8) { return convert("ISO-8859-1", "UTF-8", utf8).value(); }

// Every byte of both tables, not a sample: each of the 256 bytes converts
// as the tables say, and every character whose table entries lead back to
// it survives the way out and back. The tables are code page 437 for the
// Latin-1 characters a text on the serial line may carry, so their bytes
// come from the C library's converter; what is stated here is the tables'
// own choice: which characters they convert, and where they depart from
// code page 437.
TEST(ModemdCharset, WholeTablesByteForByteAndRoundTrip) {
  const char* kIso = "ISO-8859-1";
  const char* kPcc = "IBM437";
  ASSERT_EQ(convert_byte(kPcc, kIso, 0xE9), 0x82) << "the C library converts code page 437";
  // What goes out: these characters; the rest of 0xA0..0xFF becomes blanks.
  const std::string listed = latin1("¡£¥§¿ÄÅÆÇÉÑÖØÜßàáâäåæçèéêëìíîïñòóôöøùúûüÿ");
  // Where the way out departs from code page 437, which lacks these: the
  // section sign as the line's glyph 0x15, O and o with stroke as the yen
  // and cent signs.
  const std::map<int, int> stand_ins = {{0xA7, 0x15}, {0xD8, 0x9D}, {0xF8, 0x9B}};
  ASSERT_EQ(latin1("§Øø"), "\xA7\xD8\xF8");
  std::vector<std::pair<int, int>> iso_to_pcc, pcc_to_iso;
  for (char c : listed) {
    int from = static_cast<unsigned char>(c);
    int to = stand_ins.count(from) ? stand_ins.at(from) : convert_byte(kPcc, kIso, from);
    ASSERT_GE(to, 0) << "ISO byte " << from << " has no code page byte";
    iso_to_pcc.emplace_back(from, to);
  }
  // What comes back: each code page byte that goes out, as its Latin-1
  // character (0x15 as the section sign); the Greek capitals Gamma, Sigma,
  // Phi, Theta and Omega as blanks.
  for (auto [iso, pcc] : iso_to_pcc)
    pcc_to_iso.emplace_back(pcc, pcc == 0x15 ? 0xA7 : convert_byte(kIso, kPcc, pcc));
  for (int greek : {0xE2, 0xE4, 0xE8, 0xE9, 0xEA}) pcc_to_iso.emplace_back(greek, 0x20);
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
