// Message headers and character sets of the simulated modems.
#include "platform/modemsim/at_format.h"

#include <gtest/gtest.h>

using namespace smsgw::modemsim;

namespace {

// Builds the message that the header cases share, then checks the text a modem writes: message
// headers, message bodies in each character set, and the framing of answers and errors. The
// headers depend on profile, header kind, details setting and character set together, so the
// tables vary these side by side. Expected values are exact strings, as a host parses them by
// position.
Sms message(int dcs, std::string text) {
  Sms sms;
  sms.oa = "+4917099";
  sms.scts = "26/12/20,14:30:12+08";
  sms.sca = "+491710760000";
  sms.dcs = dcs;
  sms.text = std::move(text);
  return sms;
}

}  // namespace

TEST(AtFormat, HeaderFollowsProfileAndDetails) {
  // The rows differ in the empty second field: default leaves it bare, simcom writes it as "", and
  // quirky leaves it out, which moves later fields up by one. With details on, the cmgl header
  // gains only the address type and the length, while the others also carry the service centre.
  struct Case {
    const char* profile;
    HeaderKind kind;
    bool details;
    const char* fields;
  } cases[] = {
      {"default", HeaderKind::cmt, false, R"("+4917099",,"26/12/20,14:30:12+08")"},
      {"default", HeaderKind::cmt, true,
       R"("+4917099",,"26/12/20,14:30:12+08",145,4,0,0,"+491710760000",145,5)"},
      {"simcom", HeaderKind::cmgr, true,
       R"("+4917099","","26/12/20,14:30:12+08",145,4,0,0,"+491710760000",145,5)"},
      {"quirky", HeaderKind::cmt, true,
       R"("+4917099","26/12/20,14:30:12+08",145,4,0,0,"+491710760000",145,5)"},
      {"default", HeaderKind::cmgl, true, R"("+4917099",,"26/12/20,14:30:12+08",145,5)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message_fields(message(0, "Hello"), *find_profile(c.profile), c.kind, c.details, "PCCP437"),
              c.fields)
        << c.profile;
  Sms short_one = message(0, "Hi");
  short_one.oa = "+49";
  short_one.sca = "+4";
  // In UCS2 the originator and the service centre become hex, four digits a character, so "+49" is
  // 002B00340039. The time stamp stays plain, and the address types are still 145.
  EXPECT_EQ(message_fields(short_one, default_profile(), HeaderKind::cmgr, true, "UCS2"),
            R"("002B00340039",,"26/12/20,14:30:12+08",145,4,0,0,"002B0034",145,2)");
}

TEST(AtFormat, TextAndLengthPerCharacterSet) {
  struct Case {
    int dcs;
    const char* text;
    const char* cscs;
    const char* shown;
    int length;
  } cases[] = {
      {0, "Hello", "PCCP437", "Hello", 5},
      {0, "Hello", "HEX", "48656C6C6F", 5},
      {0, "Hi", "UCS2", "00480069", 2},
      {4, "\xE9\x01", "GSM", "\xE9\x01", 2},
      {4, "\xE9\x01", "HEX", "E901", 2},
      {8, "004800690021", "PCCP437", "004800690021", 6},
      {8, "004800690021", "HEX", "004800690021", 6},
  };
  // The length doesn't count the characters shown: "Hello" in HEX is ten digits but length 5, and
  // the twelve digits of a dcs 8 text are three code units, thus 6 bytes.
  for (const auto& c : cases) {
    std::string shown = render_text(c.text, c.dcs, c.cscs);
    EXPECT_EQ(shown, c.shown) << c.cscs;
    EXPECT_EQ(message_length(shown, c.dcs, c.cscs), c.length) << c.cscs;
    EXPECT_EQ(stored_text(shown, c.dcs, c.cscs), c.text) << "what the host writes is kept as held";
  }
  EXPECT_EQ(stored_text("4G6", 0, "HEX"), "?") << "bad digits and an odd one out";
  // 160 seven-bit characters fill the same 140 bytes that limit the other two codings: 160 * 7 / 8
  // = 140.
  EXPECT_EQ(message_limit(0), 160);
  EXPECT_EQ(message_limit(4), 140);
  EXPECT_EQ(message_limit(8), 140);
}

TEST(AtFormat, FramingAndErrors) {
  EXPECT_EQ(answer_bytes({"+CSQ: 20,0"}, "", "OK"), "\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
  // The second argument is put between the answer lines and the final result, so a pending
  // indication never splits a header from its text.
  EXPECT_EQ(answer_bytes({"+CMGR: x", "text"}, "\r\n+CREG: 1\r\n", "OK"),
            "\r\n+CMGR: x\r\ntext\r\n\r\n+CREG: 1\r\n\r\nOK\r\n");
  EXPECT_EQ(answer_bytes({}, "", "ERROR"), "\r\nERROR\r\n");
  EXPECT_EQ(cme_error(0, 10), "ERROR");
  EXPECT_EQ(cme_error(1, 10), "+CME ERROR: 10");
  EXPECT_EQ(cme_error(2, 10), "+CME ERROR: SIM not inserted");
  // A leading plus gives 145, bare digits 129, and a sender name with letters 208.
  EXPECT_EQ(type_of_address("+4917"), 145);
  EXPECT_EQ(type_of_address("0170"), 129);
  EXPECT_EQ(type_of_address("Play"), 208);
}
