// The template engine, the argument strings and the splitting of tags.
#include <gtest/gtest.h>

#include "web/pagegen/page_arguments.h"
#include "web/pagegen/tag_table.h"
#include "web/pagegen/template_engine.h"

namespace pagegen {
namespace {

// Shows each tag as [get:...] or [fn:...] so the tests see what ran.
class Recorder : public TagRunner {
 public:
  // The full text is recorded, so the tests also see the argument string the engine appended and
  // where it was cut. page_ended keeps its default of false, so a recorded page runs to its end.
  void get_tag(std::string_view text, std::string& out) override { out += "[get:" + std::string(text) + "]"; }
  void function_tag(std::string_view text, std::string& out) override { out += "[fn:" + std::string(text) + "]"; }
};

// The defaults describe a four-modem unit without page parameters, which suits the cases where
// neither matters.
std::string run(std::string_view tpl, std::string_view model = "MX-4GSM", std::string_view args = "") {
  Recorder r;
  std::string out;
  process_template(tpl, model, args, r, out);
  return out;
}

// A tag needs its keyword and a blank after it, so "~getversion~" and "~webscriptx~" are dropped
// like a comment, and "~~" is an empty tag.
TEST(TemplateEngine, TagsLoneTildesAndDroppedTags) {
  struct Case {
    const char* tpl;
    const char* want;
  } cases[] = {
      {"plain text\n", "plain text\n"},
      {"a ~get version~ b\n", "a [get:get version] b\n"},
      {"x~webscript logs smssent~y\n", "x[fn:webscript logs smssent]y\n"},
      // three tildes: the tag between the first two, the third stays
      {"a~get x~b~c\n", "a[get:get x]b~c\n"},
      {"only ~ one\n", "only ~ one\n"},
      {"~comment~\n", "\n"},
      {"~getversion~|~webscriptx~\n", "|\n"},
      {"~~\n", "\n"},
      // a tag cannot span lines
      {"a ~get\nversion~ b\n", "a ~get\nversion~ b\n"},
      {"no newline ~get v~", "no newline [get:get v]"},
  };
  // The template is printed on failure to show which case broke.
  for (const Case& c : cases) EXPECT_EQ(run(c.tpl), c.want) << c.tpl;
}

TEST(TemplateEngine, ArgumentStringFollowsTheTagsOwnWords) {
  // The engine adds no separator of its own; the argument string's leading blank keeps "[null]"
  // apart from the tag's name.
  EXPECT_EQ(run("~webscript phone_book~\n", "MX-4GSM", " [null] 11 5 "), "[fn:webscript phone_book [null] 11 5 ]\n");
  // a tag's text with its arguments is cut at the tag limit
  std::string out = run("~get x~\n", "MX-4GSM", " " + std::string(1100, 'a') + " ");
  // "get x" with the argument string has 5 + 1102 = 1107 characters and is cut to 1023. The
  // recorder's wrapping and the newline add 7, so 1030 are expected.
  EXPECT_EQ(out.size(), std::string("[get:]\n").size() + kTagLimit);
  // The cut falls at the end, so the tag's own words survive.
  EXPECT_TRUE(out.starts_with("[get:get x aaa"));
}

TEST(TemplateEngine, ATagMayEndThePage) {
  class Ender : public Recorder {
   public:
    void function_tag(std::string_view text, std::string& out) override {
      out += "[end]";
      // "go" leaves the flag false and the line runs on to " b"; "stop" sets it.
      ended = text.find("stop") != std::string_view::npos;
    }
    bool page_ended() const override { return ended; }
    bool ended = false;
  } r;
  std::string out;
  process_template("a ~webscript go~ b\nc ~webscript stop~ d ~get x~\ne\n", "MX-4GSM", "", r, out);
  // The ending tag's own output is kept, while the rest of its line, the later get tag and the
  // last line are gone.
  EXPECT_EQ(out, "a [end] b\nc [end]");
}

TEST(TemplateEngine, ModelSections) {
  // The third section names neither known word, so it is skipped for both models.
  std::string tpl =
      "top\n<!-- STARTTAG eightmodems -->\neight\n<!-- ENDTAG -->\n"
      "<!-- STARTTAG fourmodems -->\nfour\n<!-- ENDTAG -->\n"
      "<!-- STARTTAG other -->\nnever\n<!-- ENDTAG -->\nend\n";
  // A skipped section loses its STARTTAG line but keeps its ENDTAG line, so three ENDTAG lines
  // remain although only one section is printed.
  EXPECT_EQ(run(tpl, "MX-4GSM"),
            "top\n<!-- ENDTAG -->\n<!-- STARTTAG fourmodems -->\nfour\n<!-- ENDTAG -->\n<!-- ENDTAG -->\nend\n");
  // The model is matched by its beginning, so the suffix "-X" does not matter.
  EXPECT_EQ(run(tpl, "MX-8GSM-X"),
            "top\n<!-- STARTTAG eightmodems -->\neight\n<!-- ENDTAG -->\n<!-- ENDTAG -->\n<!-- ENDTAG -->\nend\n");
  // an unclosed section swallows the rest, and nothing breaks
  EXPECT_EQ(run("a\nSTARTTAG\nb ~get x~\n", "MX-1GSM"), "a\n");
}

TEST(TemplateEngine, LongLinesAreReadInPieces) {
  // 252 letters leave room for just "~g" in the first piece of 254; the second piece is "et v~"
  // with the newline. Each holds a single tilde, so no tag is found.
  std::string line(kLineLimit - 2, 'a');
  // the tag starts inside the first piece and ends in the second: both
  // pieces keep their tilde as text
  std::string tpl = line + "~get v~\n";
  EXPECT_EQ(run(tpl), tpl);
  // These 108 characters fit in one piece, so the same tag runs.
  std::string fits = std::string(100, 'a') + "~get v~\n";
  EXPECT_EQ(run(fits), std::string(100, 'a') + "[get:get v]\n");
}

// The cases cover pages that give an empty string when the count differs, such as smsGroups with
// three parameters, and pages that drop the surplus, such as viewGrp with three. A string that is
// not empty has a blank at both ends, ready to follow a tag's text.
TEST(ArgumentString, PagesAndTheirParameterCounts) {
  struct Case {
    const char* path;
    std::vector<std::string> params;
    const char* want;
  } cases[] = {
      {"/var/xscale/smsPhone.html", {"[null]", "11", "5"}, " [null] 11 5 "},
      {"/var/xscale/smsPhone.html", {"[null]", "11"}, ""},
      {"/var/xscale/smsGroups.html", {"0", "1"}, " 0 1 "},
      {"/var/xscale/smsGroups.html", {"0", "1", "2"}, ""},
      {"/var/xscale/viewGrp.html", {"a"}, " a "},
      {"/var/xscale/viewGrp.html", {"a", "b", "c"}, " a b "},
      {"/var/xscale/viewGrp.html", {}, ""},
      {"/var/xscale/smsInbox.html", {"1", "2", "3"}, " 1 2 "},
      {"/var/xscale/smsInbox.html", {"1"}, ""},
      {"/var/xscale/statsLivelog.html", {"3", "x"}, " 3 "},
      {"/var/xscale/smsSent.html", {"11"}, " 11 "},
      {"/var/xscale/dhcpRange.html", {"a", "b"}, " a b "},
      {"/var/xscale/statsAndLogsdhcpIPs.html", {"a", "b", "c"}, " a b c "},
      {"/var/xscale/home.html", {"1"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(build_argument_string(c.path, c.params), c.want) << c.path;
  // The flag starts false, so the check below proves that the call set it.
  bool traced = false;
  build_argument_string("/var/xscale/viewPhoneBook.html", {"[null]", "1"}, &traced);
  EXPECT_TRUE(traced);
  EXPECT_TRUE(is_sendmsg_path("/var/xscale/sendmsg"));
}

TEST(TagTable, SplittingAndLookup) {
  // The trailing blank, which argument strings carry, must not produce a fourth, empty argument.
  TagCall c = split_tag("webscript phone_book [null] 11 5 ");
  EXPECT_EQ(c.name, "phone_book");
  EXPECT_EQ(c.args, (Args{"[null]", "11", "5"}));
  // The newline ends the name, and the double blank counts as one separator.
  c = split_tag("webscript logs\nsmssent  2");
  EXPECT_EQ(c.name, "logs");
  EXPECT_EQ(c.args, (Args{"smssent", "2"}));
  EXPECT_NE(find_tag("lb_ldjob_stats_anything"), nullptr);
  // One letter short of the prefix, so neither the prefix test nor the table matches.
  EXPECT_EQ(find_tag("lb_ldjob_stat"), nullptr);
  // The extra underscore shows that names in the table are not matched by prefix.
  EXPECT_EQ(find_tag("phone_book_"), nullptr);
  EXPECT_NE(find_tag("international-dialing"), nullptr);
}

}  // namespace
}  // namespace pagegen
