// The file operations of the configuration-file library, each against a
// root of its own: what the file holds afterwards, what the call answers,
// and that nothing is left behind or written outside the root.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "cm/cli_common_api.h"
#include "common-quillon/root_path.h"

namespace fs = std::filesystem;

namespace {

using Content = std::optional<std::string>;  // nullopt: the file is missing
// As a before value this makes put() delete the file, and as an after value it demands that the
// call created none. An empty string is a different case: the file exists and holds nothing.
const Content missing = std::nullopt;
// An absolute appliance path. The library gets it as it stands and resolves it below the root,
// while put() and get() prefix root_ themselves.
constexpr const char* kFile = "/var/config/test.conf";

// Gives each test a fresh root one level below a sandbox directory. The extra level makes an
// escape visible: a write to "/../escaped" would land in the sandbox, where strays() finds it.
class CliCommonApi : public ::testing::Test {
 protected:
  // The directories come first, then SMSGW_ROOT, then the reload. TearDown keeps the same order,
  // so the reload always follows the change of the variable.
  void SetUp() override {
    // The process id keeps parallel runs of the binary apart, and the test name keeps the tests of
    // one run apart.
    sandbox_ = fs::temp_directory_path() /
               ("cm-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    root_ = sandbox_ / "root";
    // Rewrites build their temporary file in the root's tmp, so without this directory every
    // changing operation fails, as NothingIsWrittenOutsideTheRoot checks.
    fs::create_directories(root_ / "tmp");
    // Tests use /var/nodir as a path whose parent is missing, so that directory must never be
    // created here.
    fs::create_directories(root_ / "var/config");
    ::setenv("SMSGW_ROOT", root_.c_str(), 1);
    smsgw::reload_root_for_tests();
  }
  void TearDown() override {
    // remove_all deletes a symlink itself and not what it points to, so a tmp that links to
    // another file system does not take foreign files with it.
    fs::remove_all(sandbox_);
    ::unsetenv("SMSGW_ROOT");
    smsgw::reload_root_for_tests();
  }
  // Removing the old file first means no content or mode carries over from the previous row. The
  // path is joined as a string because root_ / "/var/..." would drop root_: an absolute right-hand
  // side replaces the left.
  void put(const Content& content, const char* path = kFile) {
    fs::remove(root_.string() + path);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the library opens the file.
    if (content) std::ofstream(root_.string() + path, std::ios::binary) << *content;
  }
  // Keeps a missing file apart from an empty one: a failed open gives nullopt, an existing empty
  // file gives "".
  Content get(const char* path = kFile) {
    std::ifstream in(root_.string() + path, std::ios::binary);
    if (!in) return missing;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Everything in the sandbox apart from the root's config files: the
  // temporary files every rewrite must clean up, and anything that escaped.
  std::vector<std::string> strays() {
    std::vector<std::string> found;
    // The iterator does not descend into directory symlinks, so a tmp that links elsewhere has to
    // be checked separately.
    for (const auto& e : fs::recursive_directory_iterator(sandbox_)) {
      std::string p = e.path().string();
      // Only the fixed directories and the direct children of var/config are expected. A file left
      // in tmp is reported, because its parent is tmp.
      if (p == root_ || p == root_ / "tmp" || p == root_ / "var" || p == root_ / "var/config" ||
          e.path().parent_path() == root_ / "var/config")
        continue;
      found.push_back(p);
    }
    return found;
  }
  fs::path sandbox_, root_;
};

// The quotes make an empty file print as "", distinct from (missing), in failure messages.
std::string shown(const Content& c) { return c ? "\"" + *c + "\"" : "(missing)"; }

// --- key/value files -------------------------------------------------------

TEST_F(CliCommonApi, WriteKeyValueReplacesEveryMatchOrAppends) {
  // A line longer than the 256-byte buffer is replaced whole: no piece of
  // the old value stays behind as a line of its own.
  std::string long_value = std::string(260, 'x') + "&pw=1";
  // A line matches only when the key stands at its start with "=" right after it, in the same
  // case. In the row with kk=1, "k =2" and K=3 nothing matches, so k=v is appended. The value is
  // stored unescaped, so "a=b c" gives k=a=b c.
  struct Case {
    Content before;
    const char* key;
    const char* value;
    Content after;
  } cases[] = {
      {missing, "k", "v", "k=v\n"},
      {"", "k", "v", "k=v\n"},
      {"a=1\nk=old\nb=2\nk=older\n", "k", "v", "a=1\nk=v\nb=2\nk=v\n"},
      {"a=1\n", "k", "v", "a=1\nk=v\n"},
      {"a=1", "k", "v", "a=1\nk=v\n"},  // no newline at the end: still a line of its own
      {"kk=1\nk =2\nK=3\n", "k", "v", "kk=1\nk =2\nK=3\nk=v\n"},
      {"k=1\n", "k", "a=b c", "k=a=b c\n"},
      {"k=1\n", "k", "", "k=\n"},
      {"k=1", "k", "2", "k=2\n"},
      {"a=1\nk=" + long_value + "\nb=2\n", "k", "v", "a=1\nk=v\nb=2\n"},
  };
  for (const auto& c : cases) {
    put(c.before);
    EXPECT_EQ(cli_write_key_value(kFile, c.key, c.value), 1) << shown(c.before);
    EXPECT_EQ(get(), c.after) << shown(c.before);
  }
  EXPECT_TRUE(strays().empty());
}

// A newline in the key or value would add a second line to the file, so both are refused. The last
// path would resolve to /outside, still inside the root, but full_path() refuses a ".." component
// without working out where it leads.
TEST_F(CliCommonApi, WriteKeyValueRefusesBadArguments) {
  struct Case {
    const char* path;
    const char* key;
    const char* value;
  } cases[] = {
      {nullptr, "k", "v"}, {"", "k", "v"},         {kFile, nullptr, "v"},
      {kFile, "", "v"},    {kFile, "k", nullptr},  {kFile, "k\nx", "v"},
      {kFile, "k", "v\nother=1"},                  {"/var/nodir/file", "k", "v"},
      {"var/config/test.conf", "k", "v"},          {"/var/config/../../outside", "k", "v"},
  };
  // Written once for all rows: a refused call must not change the file, so the same content has to
  // survive every row.
  put("k=1\n");
  for (const auto& c : cases) {
    // The null checks in the message are needed because streaming a null char pointer is
    // undefined.
    EXPECT_EQ(cli_write_key_value(c.path, c.key, c.value), 0)
        << (c.path ? c.path : "(null)") << " " << (c.key ? c.key : "(null)");
    EXPECT_EQ(get(), "k=1\n");
  }
  EXPECT_TRUE(strays().empty());
}

// The cut follows from the buffer: 256 bytes hold 255 characters and the terminator, and "k="
// takes two of them, leaving 253. In the last row 255 a's fill the first piece exactly, so the
// next piece starts with k=v and counts as a match.
TEST_F(CliCommonApi, ReadKeyValueTakesFirstExactMatch) {
  std::string long_value(300, 'x');
  struct Case {
    Content file;
    const char* key;
    int result;
    std::string value;  // "untouched" when result is 0
  } cases[] = {
      {"url=a=b\n", "url", 1, "a=b"},
      {"k=1\nk=2\n", "k", 1, "1"},
      {"ab=1\n", "a", 0, "untouched"},
      {"K=1\n", "k", 0, "untouched"},
      {"k 1\n", "k", 0, "untouched"},
      {"k=\n", "k", 1, ""},
      {"a=1\nk=last", "k", 1, "last"},
      {"k= spaced value \n", "k", 1, " spaced value "},
      {missing, "k", 0, "untouched"},
      // A 256-byte buffer: the value is cut at 253 characters, and the rest
      // of a long line is read as a line of its own.
      {"k=" + long_value + "\n", "k", 1, std::string(253, 'x')},
      {std::string(255, 'a') + "k=v\n", "k", 1, "v"},
  };
  for (const auto& c : cases) {
    put(c.file);
    // Reset for each row, so a failed lookup can be seen to leave the caller's string alone.
    std::string out = "untouched";
    EXPECT_EQ(cli_read_key_value(kFile, c.key, out), c.result) << shown(c.file);
    EXPECT_EQ(out, c.value) << shown(c.file);
  }
  std::string out = "untouched";
  EXPECT_EQ(cli_read_key_value(kFile, nullptr, out), 0);
  EXPECT_EQ(cli_read_key_value(nullptr, "k", out), 0);
  EXPECT_EQ(out, "untouched");
}

// The count is the number of matching lines after which reading stops, and the result 1 means the
// file could be read, not that a key was found. With keys a and zz and count 2, a=1 is the first
// match and a=9 the second, so a ends as 9.
TEST_F(CliCommonApi, ReadKeyValuesInOnePass) {
  put("a=1\nnoeq\nb=x=y\nc=3\na=9\n");
  struct Case {
    std::vector<const char*> keys;
    int count;
    std::vector<std::string> values;
  } cases[] = {
      {{"a", "b", "c"}, 3, {"1", "x=y", "3"}},
      {{"a", "b"}, 2, {"1", "x=y"}},     // stops before the second a
      {{"a", "zz"}, 2, {"9", "-"}},      // a counted twice, zz untouched
      {{"c", "", "a"}, 3, {"3", "-", "-"}},  // the list ends at the empty key
      {{"a", "b", "c"}, 1, {"1", "-", "-"}},
      {{"a"}, 0, {"-"}},
      {{"noeq"}, 1, {"-"}},
  };
  for (const auto& c : cases) {
    // One slot per key, preset to "-", shows which slots the call left alone.
    std::vector<std::string> values(c.keys.size(), "-");
    EXPECT_EQ(cli_read_key_values(kFile, c.count, c.keys.data(), values.data()), 1);
    EXPECT_EQ(values, c.values) << c.keys[0] << " count " << c.count;
  }
  const char* keys[] = {"a", nullptr};
  std::string values[2];
  EXPECT_EQ(cli_read_key_values(nullptr, 1, keys, values), 0);
  EXPECT_EQ(cli_read_key_values(kFile, -1, keys, values), 0);
  EXPECT_EQ(cli_read_key_values(kFile, 1, nullptr, values), 0);
  EXPECT_EQ(cli_read_key_values(kFile, 1, keys, nullptr), 0);
  // With count 1 the null second key is out of range; count 2 takes it in, and the call is
  // refused.
  EXPECT_EQ(cli_read_key_values(kFile, 2, keys, values), 0);
  EXPECT_EQ(cli_read_key_values("/var/config/none", 1, keys, values), 0);
}

// --- option files ----------------------------------------------------------

TEST_F(CliCommonApi, ReadOptionNeedsOneBlankAfterKey) {
  // Exactly one blank is taken as the separator and any further one belongs to the value: "k  v"
  // gives " v". A bare "k" has no blank and fails, while "k " succeeds with an empty value.
  struct Case {
    const char* file;
    int result;
    const char* value;
  } cases[] = {{"k v\n", 1, "v"},          {"kx v\nk two words\n", 1, "two words"},
               {"k  v\n", 1, " v"},        {"k\n", 0, "-"},
               {"k=v\n", 0, "-"},          {"k \n", 1, ""}};
  for (const auto& c : cases) {
    put(c.file);
    std::string out = "-";
    EXPECT_EQ(cli_read_option(kFile, "k", out), c.result) << c.file;
    EXPECT_EQ(out, c.value) << c.file;
  }
}

// Mode 0 replaces each line that starts with the key, even a longer word: "kx y" becomes "k v"
// too, unlike in cli_read_option. Mode 1 ignores the value and puts the bare key in place of each
// line holding a colon. Both append when nothing matched, and mode 2 appends even though a line
// for the key exists.
TEST_F(CliCommonApi, WriteToOptionsFileByMode) {
  struct Case {
    Content before;
    const char* value;  // nullptr: the bare key
    int mode;
    Content after;
  } cases[] = {
      {missing, "v", 0, "k v\n"},
      {missing, nullptr, 0, "k\n"},
      {"k old\nkx y\nother\n", "v", 0, "k v\nk v\nother\n"},
      {"k old\n", nullptr, 0, "k\n"},
      {"a\n", "v", 0, "a\nk v\n"},
      {"a:1\nb\nc:2\n", "v", 1, "k\nb\nk\n"},
      {"a\n", "v", 1, "a\nk\n"},
      {"k old\n", "v", 2, "k old\nk v\n"},
      {"a", "v", 0, "a\nk v\n"},
      {"k " + std::string(300, 'o') + "\nb\n", "v", 0, "k v\nb\n"},
  };
  for (const auto& c : cases) {
    put(c.before);
    EXPECT_STREQ(cli_write_to_options_file(kFile, "k", c.value, c.mode), "SUCCESS")
        << shown(c.before) << " mode " << c.mode;
    EXPECT_EQ(get(), c.after) << shown(c.before) << " mode " << c.mode;
  }
  // The calls below must all fail and leave this content, so it is checked once after them.
  put("k 1\n");
  EXPECT_STREQ(cli_write_to_options_file(nullptr, "k", "v", 0), "ERROR");
  EXPECT_STREQ(cli_write_to_options_file(kFile, nullptr, "v", 0), "ERROR");
  EXPECT_STREQ(cli_write_to_options_file(kFile, "", "v", 0), "ERROR");
  EXPECT_STREQ(cli_write_to_options_file(kFile, "k", "v\nx", 0), "ERROR");
  EXPECT_STREQ(cli_write_to_options_file("/var/nodir/f", "k", "v", 0), "ERROR");
  EXPECT_EQ(get(), "k 1\n");
  EXPECT_TRUE(strays().empty());
}

// --- line lists ------------------------------------------------------------

TEST_F(CliCommonApi, AddLineAppendsOnlyNewLinesToExistingFiles) {
  // A result of 1 means the line is in the file afterwards, whether or not it had to be added. A
  // match leaves the file byte for byte, so "a" without a newline gets none. Unlike
  // cli_write_key_value, the call does not create a missing file.
  struct Case {
    Content before;
    const char* line;
    int result;
    Content after;
  } cases[] = {
      {"a\nb\n", "b", 1, "a\nb\n"},
      {"a\nb\n", "c", 1, "a\nb\nc\n"},
      {"a\nbb\n", "b", 1, "a\nbb\nb\n"},
      {"a", "b", 1, "a\nb\n"},
      {"a", "a", 1, "a"},
      {"", "a", 1, "a\n"},
      {missing, "a", 0, missing},
      {"a\n", nullptr, 0, "a\n"},
      {"a\n", "b\nc", 0, "a\n"},
  };
  for (const auto& c : cases) {
    put(c.before);
    EXPECT_EQ(cli_add_line(kFile, c.line), c.result) << shown(c.before);
    EXPECT_EQ(get(), c.after) << shown(c.before);
  }
  EXPECT_EQ(cli_add_line(nullptr, "a"), 0);
}

// A final newline ends the last line and does not start an empty one: "a\n" holds no empty line,
// "a\n\n" holds one.
TEST_F(CliCommonApi, LineExistsComparesWholeLines) {
  struct Case {
    Content file;
    const char* line;
    int result;
  } cases[] = {{"a\nb\n", "b", 1}, {"a\nbc\n", "b", 0}, {"a\nb", "b", 1},
               {"a\n\n", "", 1},   {"a\n", "", 0},      {missing, "a", 0},
               {"a\n", nullptr, 0}};
  for (const auto& c : cases) {
    put(c.file);
    EXPECT_EQ(cli_line_exists(kFile, c.line), c.result) << shown(c.file);
  }
}

// A line that is not found still counts as success with the content unchanged. Rows differ in
// once: the first match only, or all of them.
TEST_F(CliCommonApi, RemoveLineAndRemoveOnce) {
  struct Case {
    Content before;
    bool once;
    const char* line;
    int result;
    Content after;
  } cases[] = {
      {"x\na\nx\nx\n", false, "x", 1, "a\n"},
      {"x\na\nx\nx\n", true, "x", 1, "a\nx\nx\n"},
      {"a\nxy\n", false, "x", 1, "a\nxy\n"},
      {"a\nx", true, "x", 1, "a\n"},
      {missing, false, "x", 0, missing},
      {missing, true, "x", 0, missing},
      {"x\n", false, nullptr, 0, "x\n"},
      {"x\n", true, nullptr, 0, "x\n"},
  };
  for (const auto& c : cases) {
    put(c.before);
    int result = c.once ? cli_remove_once(kFile, c.line) : cli_remove_line(kFile, c.line);
    EXPECT_EQ(result, c.result) << shown(c.before) << " once " << c.once;
    EXPECT_EQ(get(), c.after) << shown(c.before) << " once " << c.once;
  }
  EXPECT_TRUE(strays().empty());
}

TEST_F(CliCommonApi, LinesLongerThanTheBufferAreHandledInPieces) {
  // A 255-byte buffer reads a 300-character line as 254 characters, then
  // the remaining 46 with the newline.
  std::string head(254, 'h'), tail(46, 't');
  put("a\n" + head + tail + "\n");
  // Comparison works on one piece at a time, so the full 300 characters never match, while either
  // piece alone does.
  EXPECT_EQ(cli_line_exists(kFile, (head + tail).c_str()), 0);
  EXPECT_EQ(cli_line_exists(kFile, head.c_str()), 1);
  EXPECT_EQ(cli_line_exists(kFile, tail.c_str()), 1);
  // Removing drops whole lines only: dropping one piece would cut the long
  // line short or join it with the line after it.
  put("a\n" + head + tail + "\nb\n");
  for (const std::string& piece : {head, tail}) {
    // Nothing is removed here, yet both calls answer 1, as for any line that is not found.
    EXPECT_EQ(cli_remove_line(kFile, piece.c_str()), 1);
    EXPECT_EQ(cli_remove_once(kFile, piece.c_str()), 1);
    EXPECT_EQ(get(), "a\n" + head + tail + "\nb\n");
  }
  EXPECT_EQ(cli_add_line(kFile, "c"), 1);
  EXPECT_EQ(get(), "a\n" + head + tail + "\nb\nc\n");
}

// The pattern may stand anywhere in the line. A replacement that already ends in a newline gets no
// second one, and no match is an error, unlike in the remove operations.
TEST_F(CliCommonApi, ReplaceLineReplacesEveryLineHoldingThePattern) {
  // Lines longer than the 255-byte buffer are replaced whole, whichever
  // piece holds the pattern.
  std::string long_head = "eth0 " + std::string(300, 'o') + "\n";
  // The pattern starts after 300 characters, past the 254 of the first piece, so the line's
  // beginning has already been read when the match turns up and must still be dropped.
  std::string long_tail = std::string(300, 'o') + " eth0\n";
  struct Case {
    Content before;
    const char* pattern;
    const char* text;
    const char* result;
    Content after;
  } cases[] = {
      {"eth0 up\neth1 up\nlo\n", "eth", "gone", "SUCCESS", "gone\ngone\nlo\n"},
      {"a\nb\n", "b", "c\n", "SUCCESS", "a\nc\n"},
      {"a\nb\n", "zz", "c", "ERROR", "a\nb\n"},
      {"a\nb\n", "", "c", "ERROR", "a\nb\n"},
      {"a\nb\n", nullptr, "c", "ERROR", "a\nb\n"},
      {"a\nb\n", "a", nullptr, "ERROR", "a\nb\n"},
      {missing, "a", "c", "ERROR", missing},
      {"a\n" + long_head + "b\n", "eth0", "gone", "SUCCESS", "a\ngone\nb\n"},
      {"a\n" + long_tail + "b\n", "eth0", "gone", "SUCCESS", "a\ngone\nb\n"},
      {long_head, "zz", "gone", "ERROR", long_head},
  };
  for (const auto& c : cases) {
    put(c.before);
    EXPECT_STREQ(cli_replace_line(kFile, c.pattern, c.text), c.result) << shown(c.before);
    EXPECT_EQ(get(), c.after) << shown(c.before);
    EXPECT_TRUE(strays().empty()) << shown(c.before);
  }
  EXPECT_STREQ(cli_replace_line("", "a", "c"), "ERROR");
}

// Changed lines are split like strtok and joined again with the whole delimiter string, so empty
// fields vanish: "a,,b" becomes "a,X" and a trailing comma is lost. With ", " either character
// splits, and "b, c,,b" becomes "X, c, X". A line without a delimiter stays as it is, even when it
// equals the pattern. Success is 0 here and failure -1.
TEST_F(CliCommonApi, StringSearchAndReplaceRebuildsFields) {
  std::string many_fields;
  // With the final b this makes 66 fields, more than the call accepts. The line before it would
  // have changed, but a refusal anywhere leaves the whole file alone.
  for (int i = 0; i < 65; ++i) many_fields += "f,";
  // Lines longer than the 256-byte buffer: rebuilding a piece would break
  // the line in two, or compare the halves of a field cut by the buffer.
  std::string hundred(100, 'x');
  std::string long_line = "b," + hundred + "," + hundred + "," + hundred + "\n";
  // The first piece holds 255 characters: 253 y's, the comma and the a. The next piece would start
  // with "b,c", so its first field would wrongly equal the pattern b although the real field is
  // ab.
  std::string cut_field = std::string(253, 'y') + ",ab,c\n";
  struct Case {
    Content before;
    const char* pattern;
    const char* delimiter;
    int result;
    Content after;
  } cases[] = {
      {"a,,b\n", "b", ",", 0, "a,X\n"},
      {"b\nb;c\na,bc,\n", "b", ",", 0, "b\nb;c\na,bc\n"},
      {"b, c,,b\n", "b", ", ", 0, "X, c, X\n"},
      {"u1:g1:b\nu2:b\n", "b", ":", 0, "u1:g1:X\nu2:X\n"},
      {"b,1\n" + many_fields + "b\n", "b", ",", -1, "b,1\n" + many_fields + "b\n"},
      {"b,1\n" + long_line, "b", ",", -1, "b,1\n" + long_line},
      {"b,1\n" + cut_field, "b", ",", -1, "b,1\n" + cut_field},
      {std::string(300, 'z') + "\nb,1\n", "b", ",", 0, std::string(300, 'z') + "\nX,1\n"},
      {missing, "b", ",", -1, missing},
      {"a,b\n", "", ",", -1, "a,b\n"},
      {"a,b\n", "b", "", -1, "a,b\n"},
  };
  for (const auto& c : cases) {
    put(c.before);
    EXPECT_EQ(string_search_and_replace(kFile, c.pattern, "X", c.delimiter), c.result)
        << shown(c.before);
    EXPECT_EQ(get(), c.after) << shown(c.before);
  }
  EXPECT_TRUE(strays().empty());
}

// --- field lookups ---------------------------------------------------------

TEST_F(CliCommonApi, FieldExistsComparesOneColumn) {
  // The third line has no delimiter and so matches in no column, not even the first. The fourth
  // has a quoted field, which matches q only when the quotes are given as prefix and suffix.
  put("1:alice:x\n2:bob:y\nnodelimiter\n\"q\":3\n");
  // Columns count from 1; column 0 and columns past the end of the line give 0.
  struct Case {
    const char* value;
    const char* delimiter;
    char prefix, suffix;
    int column;
    int result;
  } cases[] = {
      {"bob", ":", 0, 0, 2, 1},   {"carol", ":", 0, 0, 2, 0}, {"x", ":", 0, 0, 3, 1},
      {"bob", ":", 0, 0, 1, 0},   {"bob", ":", 0, 0, 9, 0},   {"bob", ":", 0, 0, 0, 0},
      {"q", ":", '"', '"', 1, 1}, {"q", ":", 0, 0, 1, 0},     {"nodelimiter", ":", 0, 0, 1, 0},
      {"bob", "", 0, 0, 2, 0},    {nullptr, ":", 0, 0, 2, 0},
  };
  for (const auto& c : cases) {
    cli_field_spec spec{kFile, c.delimiter, c.prefix, c.suffix, c.column};
    EXPECT_EQ(cli_field_exists(c.value, spec), c.result)
        << (c.value ? c.value : "(null)") << " column " << c.column;
  }
  EXPECT_EQ(cli_field_exists("bob", cli_field_spec{"/var/config/none", ":", 0, 0, 2}), 0);
}

// A route is looked up by its second field and yields the third, so "net" finds nothing and r2,
// with no third field, fails. Runs of blanks and tabs count as one separator.
TEST_F(CliCommonApi, RouteAndAddressFields) {
  put("net r1 10.0.0.1\nnet r2\nnet  r3\t10.0.0.3 extra\n", "/var/config/routes");
  struct RouteCase {
    const char* name;
    int result;
    const char* gateway;
  } routes[] = {{"r1", 1, "10.0.0.1"}, {"r2", 0, "-"}, {"r3", 1, "10.0.0.3"}, {"net", 0, "-"}};
  for (const auto& c : routes) {
    std::string out = "-";
    EXPECT_EQ(cli_get_route_field(c.name, out), c.result) << c.name;
    EXPECT_EQ(out, c.gateway) << c.name;
  }

  put("eth0 192.168.1.5 255.255.255.0\neth1 10.0.0.1 255.0.255.0\nshort 1.2.3.4\n");
  struct AddressCase {
    const char* name;
    char selector;
    const char* result;
  } addresses[] = {
      {"eth0", 'i', "192.168.1.5"}, {"eth0", 'm', "255.255.255.0"},
      {"eth0", 'b', "192.168.1.5/24"}, {"eth1", 'i', "10.0.0.1"},
      {"eth1", 'b', "ERROR"},        {"eth0", 'x', "ERROR"},
      {"eth9", 'i', "ERROR"},        {"short", 'i', "ERROR"},
  };
  for (const auto& c : addresses)
    EXPECT_STREQ(cli_get_address_field(kFile, c.name, c.selector), c.result)
        << c.name << " " << c.selector;
  EXPECT_STREQ(cli_get_address_field("/var/config/none", "eth0", 'i'), "ERROR");

  fs::remove(root_ / "var/config/routes");
  std::string out = "-";
  EXPECT_EQ(cli_get_route_field("r1", out), 0);
}

// --- rewriting safely ------------------------------------------------------

// Every change is made in the root's /tmp: without it nothing can change,
// and with it every temporary file is gone afterwards and nothing lands
// beside the root.
TEST_F(CliCommonApi, NothingIsWrittenOutsideTheRoot) {
  // Holds a line for each operation below: k=1 for key/value, "k 2" for options, x for the line
  // operations and a,b for the field replacement.
  const std::string before = "k=1\nx\nk 2\na,b\n";
  auto run_all = [&](bool expect_success) {
    put(before);
    EXPECT_EQ(cli_write_key_value(kFile, "k", "v"), expect_success ? 1 : 0);
    EXPECT_STREQ(cli_write_to_options_file(kFile, "k", "v", 0), expect_success ? "SUCCESS" : "ERROR");
    EXPECT_EQ(cli_remove_line(kFile, "x"), expect_success ? 1 : 0);
    EXPECT_EQ(cli_remove_once(kFile, "a,b"), expect_success ? 1 : 0);
    // The first four calls may have changed the file, so it is reset. The content checked after
    // run_all(true) therefore shows only the replacements x to y and b to c.
    put(before);
    EXPECT_STREQ(cli_replace_line(kFile, "x", "y"), expect_success ? "SUCCESS" : "ERROR");
    EXPECT_EQ(string_search_and_replace(kFile, "b", "c", ","), expect_success ? 0 : -1);
    EXPECT_EQ(cli_write_key_value("/var/config/new", "k", "v"), expect_success ? 1 : 0);
  };
  // Without tmp no temporary file can be made, so every call in run_all must fail and neither
  // change kFile nor create the new file.
  fs::remove(root_ / "tmp");
  run_all(false);
  EXPECT_EQ(get(), before);
  EXPECT_EQ(get("/var/config/new"), missing);
  EXPECT_TRUE(strays().empty());

  fs::create_directory(root_ / "tmp");
  run_all(true);
  EXPECT_EQ(get(), "k=1\ny\nk 2\na,c\n");
  EXPECT_EQ(get("/var/config/new"), "k=v\n");
  EXPECT_TRUE(strays().empty());

  // Paths that would leave the root are refused outright.
  EXPECT_EQ(cli_write_key_value("/../escaped", "k", "v"), 0);
  EXPECT_EQ(cli_write_key_value("escaped", "k", "v"), 0);
  // Below the root, "/../escaped" would be this path; the relative "escaped" would land in the
  // working directory instead.
  EXPECT_FALSE(fs::exists(sandbox_ / "escaped"));
  EXPECT_FALSE(fs::exists("escaped"));
}

// A write that fails half-way (here the file-size limit) must leave the
// target whole and remove the temporary file.
TEST_F(CliCommonApi, FailedWriteLeavesTargetAsItWas) {
  std::string before;
  // The 200 lines come to 2490 bytes. Even the search that shortens each value by four characters
  // still writes 1690, so every operation below runs into the 1024-byte limit.
  for (int i = 0; i < 200; ++i) before += "key" + std::to_string(i) + "=value\n";
  put(before);
  // By default this signal ends the process. Ignored, it lets the write fail with an error that
  // the library can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The results are kept and checked only after the limit is restored, so the checks and their
  // output do not run under it.
  int write_key = cli_write_key_value(kFile, "key199", "new");
  const char* write_option = cli_write_to_options_file(kFile, "key0", "v", 0);
  int remove = cli_remove_line(kFile, "key1=value");
  const char* replace = cli_replace_line(kFile, "key1=", "x");
  int search = string_search_and_replace(kFile, "value", "v", "=");
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(write_key, 0);
  EXPECT_STREQ(write_option, "ERROR");
  EXPECT_EQ(remove, 0);
  EXPECT_STREQ(replace, "ERROR");
  EXPECT_EQ(search, -1);
  EXPECT_EQ(get(), before);
  EXPECT_TRUE(strays().empty());
}

// With /tmp on another file system, cli_write_key_value still moves its
// result into place; the rename-only operations fail and keep the target.
TEST_F(CliCommonApi, MoveAcrossFileSystems) {
  fs::path other = fs::path("/dev/shm") / ("cm-test-" + std::to_string(::getpid()));
  struct stat a, b;
  // The test needs rename() to fail with EXDEV, which happens only between different devices; on a
  // single one it would prove nothing.
  if (::stat("/dev/shm", &a) != 0 || ::stat(root_.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  fs::create_directories(other);
  fs::remove(root_ / "tmp");
  // Temporary files made in the root's tmp now land on the other file system, while the target
  // stays on the first.
  fs::create_directory_symlink(other, root_ / "tmp");
  put("a=1\nk=1\n");
  ::chmod((root_.string() + kFile).c_str(), 0640);
  EXPECT_EQ(cli_write_key_value(kFile, "k", "2"), 1);
  EXPECT_EQ(get(), "a=1\nk=2\n");
  struct stat st;
  ASSERT_EQ(::stat((root_.string() + kFile).c_str(), &st), 0);
  // The target is a new file put in place of the old one, so its mode must have been carried over
  // explicitly.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // This operation uses rename() alone, so EXDEV makes it fail and the target keeps its content.
  EXPECT_EQ(cli_remove_line(kFile, "a=1"), 0);
  EXPECT_EQ(get(), "a=1\nk=2\n");
  EXPECT_TRUE(fs::is_empty(other));
  // This removes only the link; the directory behind it needs the call that follows.
  fs::remove(root_ / "tmp");
  fs::remove_all(other);
  EXPECT_TRUE(strays().empty());
}

}  // namespace
