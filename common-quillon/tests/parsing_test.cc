// The text, model and device helpers, against a root of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common-quillon/parsing.h"
#include "common-quillon/root_path.h"

namespace fs = std::filesystem;

namespace {

// Checks the parsing helpers, most of them C-style functions that work on the caller's buffers.
// Tests that need files use this fixture, which points SMSGW_ROOT at a directory of its own and
// fills it through write(); the pure text helpers use plain tests with no root. The variable is
// read again only on reload_root_for_tests(), so each change to it must be followed by that call.
class ParsingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's directories.
    root_ = fs::temp_directory_path() / ("parsing-test-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "var/run");
    fs::create_directories(root_ / "var/config");
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    smsgw::reload_root_for_tests();
  }
  void TearDown() override {
    fs::remove_all(root_);
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
  }
  void write(const std::string& appliance_path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed when the statement ends and the
    // helper under test sees the whole text.
    std::ofstream(root_.string() + appliance_path, std::ios::binary) << text;
  }
  fs::path root_;
};

TEST_F(ParsingTest, ModelDecidesModemCount) {
  // The model is matched by its beginning and with case: "MX-8GSMextra" still means 8 modems,
  // while "mx-8gsm" falls back to 1, as a missing file does.
  struct Case {
    const char* content;  // nullptr: file missing
    int modems;
  } cases[] = {{nullptr, 1}, {"MX-8GSM\n", 8}, {"MX-8GSMextra\n", 8},
               {"MX-4GSM", 4}, {"MX-1GSM\n", 1}, {"mx-8gsm\n", 1}};
  for (const auto& c : cases) {
    // Clears the previous case's file, so that a null content really means a missing one.
    fs::remove(root_ / "var/run/model-no");
    if (c.content) write("/var/run/model-no", c.content);
    EXPECT_EQ(get_modem_count(), c.modems) << (c.content ? c.content : "(missing)");
  }
}

TEST_F(ParsingTest, DetectModelNoCopiesFirstLineAndDefaults) {
  char buf[64];
  EXPECT_EQ(detect_model_no(nullptr, 10), nullptr);
  EXPECT_EQ(detect_model_no(buf, 0), nullptr);
  EXPECT_STREQ(detect_model_no(buf, sizeof buf), "MX-1GSM");
  write("/var/run/model-no", "MX-4GSM\nsecond\n");
  // The line is copied with its newline, so callers comparing model names must allow for it.
  EXPECT_STREQ(detect_model_no(buf, sizeof buf), "MX-4GSM\n");
  write("/var/run/model-no", "");
  // An empty file is not treated like a missing one: no default is filled in and the buffer keeps
  // what it held, so callers should set it beforehand.
  std::strcpy(buf, "kept");
  detect_model_no(buf, sizeof buf);
  EXPECT_STREQ(buf, "kept");
}

TEST_F(ParsingTest, FileSizeOfMissingFileIsZero) {
  EXPECT_EQ(get_file_size("/var/run/nothing"), 0);
  write("/var/run/five", "12345");
  EXPECT_EQ(get_file_size("/var/run/five"), 5);
}

TEST(Parsing, TtyToModemIndex) {
  EXPECT_EQ(tty_to_modem_index("/dev/ttyMU1a"), 0);
  EXPECT_EQ(tty_to_modem_index("/dev/ttyMU1d"), 3);
  // The last letter counts from 'a', so 'h' gives 7, the highest index. Anything else gives 0,
  // which can't be told apart from the first modem.
  EXPECT_EQ(tty_to_modem_index("/dev/ttyMU1h"), 7);
  EXPECT_EQ(tty_to_modem_index("/dev/ttyMU1i"), 0);
  EXPECT_EQ(tty_to_modem_index("/dev/ttyMU1ab"), 0);
  EXPECT_EQ(tty_to_modem_index("/dev/ttyS0"), 0);
  EXPECT_EQ(tty_to_modem_index(nullptr), 0);
}

TEST_F(ParsingTest, GetConfigValue) {
  // "portx" must not match "port", the empty "port=" is passed over, and the first line with a
  // value wins, so 25 is returned and not 26.
  write("/var/config/mail", "portx=1\nport=\nport=25\nport=26\n");
  char out[16];
  EXPECT_EQ(get_config_value("/var/config/mail", "port", out, sizeof out), 0);
  EXPECT_STREQ(out, "25");
  write("/var/config/mail", "port=\n");
  // The key is there but has no value: -3, as against -2 for a file that can't be opened and -1
  // for unusable arguments.
  EXPECT_EQ(get_config_value("/var/config/mail", "port", out, sizeof out), -3);
  // Leading blanks are skipped, and a space separates key and value as well as "=" does.
  write("/var/config/mail", "  port abc\n");
  EXPECT_EQ(get_config_value("/var/config/mail", "port", out, sizeof out), 0);
  EXPECT_STREQ(out, "abc");
  write("/var/config/mail", "host=a-very-long-host-name\n");
  // Five bytes hold four characters and the NUL. The cut is not reported: the result is still 0.
  EXPECT_EQ(get_config_value("/var/config/mail", "host", out, 5), 0);
  EXPECT_STREQ(out, "a-ve");
  EXPECT_EQ(get_config_value("/var/config/none", "port", out, sizeof out), -2);
  EXPECT_EQ(get_config_value(nullptr, "port", out, sizeof out), -1);
  EXPECT_EQ(get_config_value("/var/config/mail", "port", out, 0), -1);
}

// Takes the text by value because the tokenizer needs a writable buffer that lives through the
// whole walk. As with strtok(), the first call passes the text and later ones pass null to go on.
std::vector<std::string> walk(std::string text, const char* delimiter) {
  std::vector<std::string> pieces;
  for (char* p = multi_strtok(text.data(), delimiter); p; p = multi_strtok(nullptr, delimiter))
    pieces.push_back(p);
  return pieces;
}

TEST(Parsing, MultiStrtokNeedsTrailingDelimiter) {
  using V = std::vector<std::string>;
  // Unlike strtok(), two delimiters in a row give an empty piece.
  EXPECT_EQ(walk("a^|^^|^b^|^", "^|^"), (V{"a", "", "b"}));
  // The "b" is dropped, since no delimiter ends it.
  EXPECT_EQ(walk("a^|^b", "^|^"), (V{"a"}));
  EXPECT_EQ(walk("", "^|^"), V{});
  // The delimiter counts only as the whole sequence; a lone "^" or "|" stays in the piece.
  EXPECT_EQ(walk("a^b|c^|^", "^|^"), (V{"a^b|c"}));
}

TEST(Parsing, Trimming) {
  char blanks[] = "   ";
  char before[] = "x   ";
  EXPECT_STREQ(trim_trailing_space(blanks), "");
  // The string passed starts after the 'x' and is all blanks, so trimming must stop at its start
  // and not run back into the byte before it.
  EXPECT_STREQ(trim_trailing_space(before + 1), "");
  EXPECT_EQ(before[0], 'x');
  char text[] = "  a b \t\n";
  EXPECT_STREQ(skip_leading_space(text), "a b \t\n");
  // Only the final newline goes; the one between the lines stays.
  char lines[] = "a\nb\n";
  EXPECT_STREQ(cut_at_newline(lines), "a\nb");
  EXPECT_EQ(skip_leading_space(nullptr), nullptr);
  EXPECT_EQ(trim_trailing_space(nullptr), nullptr);
}

TEST(Parsing, LameImitationTrReplacesInPlace) {
  char text[] = "a,b,,c";
  testing::internal::CaptureStderr();
  EXPECT_STREQ(lame_imitation_tr(text, ',', ';'), "a;b;;c");
  std::string err = testing::internal::GetCapturedStderr();
  // The entry trace shows the text before the change and the exit trace the text after it, though
  // both are the same buffer.
  EXPECT_NE(err.find("debug: ../common-quillon/parsing: entering lame_imitation_tr(str:[a,b,,c], "
                     "oldc:[,], newc:[;]\n"),
            std::string::npos);
  EXPECT_NE(err.find("exiting  lame_imitation_tr(str:[a;b;;c]"), std::string::npos);
}

TEST(Parsing, HexdumpRows) {
  testing::internal::CaptureStderr();
  hexdump("ABC\x01", 4);
  // A row has room for 16 bytes. The 12 missing ones are padded with three spaces each, which
  // keeps the text column in line, and the unprintable byte 01 shows as a dot.
  std::string expected = "000000: 41 42 43 01 " + std::string(12 * 3, ' ') + " ABC.\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

}  // namespace
