// The grammar reader and the matcher, with a table of recording handlers.
#include "confsh/grammar.h"

#include <gtest/gtest.h>

namespace confsh {
struct Context {};
}  // namespace confsh

namespace {

using confsh::Grammar;
using confsh::HandlerEntry;
using confsh::Words;

template <int N>
std::string tagged(confsh::Context&, const Words& w) {
  return "h" + std::to_string(N) + ":" + std::to_string(w.size());
}

const HandlerEntry kTable[] = {{"h0", tagged<0>}, {"h1", tagged<1>}, {"h2", tagged<2>},
                               {"h3", tagged<3>}, {"h4", tagged<4>}};

Words words(const std::string& text) { return confsh::split_request_words(text, 11); }

// The reply a request gets: the handler's tag and the word count, or ERROR.
std::string dispatch(const Grammar& g, const std::string& request) {
  confsh::Context ctx;
  Words w = words(request);
  const confsh::GrammarNode* n = g.match(w);
  return n ? n->handler->handler(ctx, w) : "ERROR";
}

struct Case {
  const char* grammar;
  const char* request;
  const char* expected;
};

class Dispatch : public testing::TestWithParam<Case> {};

TEST_P(Dispatch, ReachesTheHandlerOfTheDeepestNode) {
  const Case& c = GetParam();
  Grammar g = Grammar::parse(c.grammar, kTable);
  EXPECT_EQ(dispatch(g, c.request), c.expected) << c.grammar << " / " << c.request;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Dispatch,
    testing::Values(
        // Same words under two verbs give two nodes.
        Case{"set a b <x>,,0\nget a b <x>,,0\n", "set a b 5", "h0:4"},
        Case{"set a b <x>,,0\nget a b <x>,,0\n", "get a b", "h1:3"},
        // A bracketed word matches every request word it begins.
        Case{"set [eth] up <x>,,0\n", "set eth1 up 7", "h0:4"},
        Case{"set [eth] up <x>,,0\n", "set et up", "ERROR"},
        // Alternatives share their children.
        Case{"set (lan/wan) status <x>,,0\n", "set wan status 1", "h0:4"},
        Case{"set (lan/wan) status <x>,,0\n", "set lan status 1", "h0:4"},
        // Handlers on both a and a b.
        Case{"set a <x>,,0\nset a b <x>,,0\n", "set a b c", "h1:4"},
        Case{"set a <x>,,0\nset a b <x>,,0\n", "set a x", "h0:3"},
        Case{"set a <x>,,0\nset a b <x>,,0\n", "set a", "h0:2"},
        // Words run out before a handler.
        Case{"set a b <x>,,0\n", "set a", "ERROR"},
        Case{"set a b <x>,,0\n", "", "ERROR"},
        // The first matching sibling is taken; no backtracking.
        Case{"set ab c <x>,,0\nset [a] d <x>,,0\n", "set ab d", "ERROR"},
        Case{"set ab c <x>,,0\nset [a] d <x>,,0\n", "set ax d", "h1:3"},
        // The last pattern word is never taken: it is an argument.
        Case{"get version,,0\n", "get version", "h0:2"},
        Case{"get version,,0\n", "get", "h0:1"},
        Case{"get version,,0\n", "set", "ERROR"},
        // A group as the last word: only its first alternative has the handler.
        Case{"set (x/y) <v>,,0\n", "set x 1", "h0:3"},
        Case{"set (x/y) <v>,,0\n", "set y 1", "ERROR"},
        // After a first group the verbs share one list of children.
        Case{"(set/get) a <v>,,0\nset b <v>,,0\n", "get b", "h1:2"},
        // Comment lines are skipped and not counted; an empty line ends the
        // grammar.
        Case{"# c\nset a <x>,,0\n#\nset b <x>,,0\n", "set b", "h1:2"},
        Case{"set a <x>,,0\nset b <x>,,0\n\nset c <x>,,0\n", "set c", "ERROR"},
        Case{"set a <x>,,0\nset b <x>,,0\n\nset c <x>,,0\n", "set b", "h1:2"},
        // A line without a comma ends the grammar too.
        Case{"set a <x>,,0\nset b <x>\nset c <x>,,0\n", "set c", "ERROR"},
        // A run of slashes separates like one.
        Case{"set (p//q) r <x>,,0\n", "set q r", "h0:3"}));

TEST(GrammarAbandon, MalformedWordsLeaveTheTreeEmpty) {
  for (const char* text : {"set a <x>,,0\nset [eth up <x>,,0\n", "set (a/b status <x>,,0\n",
                           "set () status <x>,,0\n", "set (/) x <y>,,0\n"}) {
    Grammar g = Grammar::parse(text, kTable);
    EXPECT_TRUE(g.empty()) << text;
    EXPECT_EQ(dispatch(g, "set a"), "ERROR") << text;
  }
}

TEST(GrammarKeyLength, ReadAfterTheSecondCommaModulo256) {
  struct KeyCase {
    const char* line;
    int expected;
  };
  for (KeyCase c : {KeyCase{"set a <x>,free text, 3\n", 3}, KeyCase{"set a <x>,free\n", 0},
                    KeyCase{"set a <x>,,258\n", 2}, KeyCase{"set a <x>,,  12abc\n", 12},
                    KeyCase{"set a <x>,,\n", 0}}) {
    Grammar g = Grammar::parse(c.line, kTable);
    const confsh::GrammarNode* n = g.match(words("set a"));
    ASSERT_NE(n, nullptr) << c.line;
    EXPECT_EQ(n->record_key_length, c.expected) << c.line;
  }
}

TEST(GrammarTable, LinesBeyondTheTableGetNoHandler) {
  std::string text;
  for (int i = 0; i < 7; ++i) text += "set w" + std::to_string(i) + " <x>,,0\n";
  Grammar g = Grammar::parse(text, kTable);
  EXPECT_EQ(dispatch(g, "set w4"), "h4:2");
  EXPECT_EQ(dispatch(g, "set w5"), "ERROR");
}

TEST(GrammarLines, LongLinesAreReadIn255CharacterPieces) {
  // The piece after the first 255 characters has no comma and ends the
  // grammar, so the next line is never read.
  std::string text = "set a <x>" + std::string(260, 'x') + ",,0\nset b <x>,,0\n";
  Grammar g = Grammar::parse(text, kTable);
  EXPECT_EQ(dispatch(g, "set b"), "ERROR");
}

TEST(RequestWords, SplitAtRunsOfBlanksOnly) {
  EXPECT_EQ(words("  set  a\tb   c "), (Words{"set", "a\tb", "c"}));
  EXPECT_EQ(confsh::split_request_words("1 2 3 4 5 6 7 8 9 10 11 12 13", 11).size(), 12u);
}

}  // namespace
