// The command grammar of the configuration manager: the reader of
// /etc/cmsemantics.conf, the tree of command words it builds, and the
// depth-first matcher that finds the handler of a request.
//
// Grammar lines have the form "pattern,free text,key length". Pattern words
// are plain ("status"), bracketed ("[eth]", matches any request word that
// begins with "eth") or grouped ("(lan/wan)", alternatives that continue
// through one shared list of children). Words beginning with "<" name the
// values that follow and stay out of the tree, as does the last word of
// every pattern. The n-th line that is not a comment binds its last taken
// word to entry n of the handler table.
//
// Everything here is pure: no file, socket or process is touched.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace confsh {

// The words of one request, word 0 being the verb.
using Words = std::vector<std::string>;

struct Context;

// Every handler takes the request's words and returns the reply text.
using Handler = std::string (*)(Context& ctx, const Words& words);

struct HandlerEntry {
  const char* name;  // at most 51 characters
  Handler handler;
};

// One command word of the tree. Children form a singly linked list in the
// order the grammar first mentioned them; after a group, several nodes
// share one such list.
struct GrammarNode {
  GrammarNode* next_sibling = nullptr;
  GrammarNode* first_child = nullptr;
  const HandlerEntry* handler = nullptr;
  bool prefix = false;                // the word was written in brackets
  std::string word;                   // at most 19 characters
  uint8_t record_key_length = 0;
};

inline constexpr size_t kMaxNodeWord = 19;
inline constexpr size_t kGrammarLineBuffer = 256;
inline constexpr size_t kMaxPatternWords = 15;

// The tree. It owns every node (shared child lists included) and is built
// once; an empty tree answers every request "ERROR".
class Grammar {
 public:
  Grammar() = default;
  Grammar(Grammar&& other) noexcept
      : nodes_(std::move(other.nodes_)), root_(std::exchange(other.root_, nullptr)) {}
  Grammar& operator=(Grammar&& other) noexcept {
    nodes_ = std::move(other.nodes_);
    root_ = std::exchange(other.root_, nullptr);
    return *this;
  }
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  // Builds the tree from the grammar text, binding the n-th line to
  // table[n]. A fault that abandons the grammar leaves the tree empty.
  static Grammar parse(std::string_view text, std::span<const HandlerEntry> table);

  bool empty() const { return root_ == nullptr; }
  const GrammarNode* root() const { return root_; }

  // The deepest node on the request's word path that has a handler, or
  // null. No backtracking: the first sibling that matches a word is taken.
  const GrammarNode* match(const Words& words) const;

 private:
  friend class GrammarReader;
  GrammarNode* new_node(std::string_view word);

  std::vector<std::unique_ptr<GrammarNode>> nodes_;
  GrammarNode* root_ = nullptr;
};

// Splits a request text at blanks (runs of blanks count as one). At most
// max_words + 1 words are kept, so a caller can tell that there were more.
Words split_request_words(std::string_view text, size_t max_words);

}  // namespace confsh
