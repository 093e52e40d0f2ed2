// Reading the grammar file into the command tree, and matching requests.
#include "confsh/grammar.h"

#include <cstdlib>

namespace confsh {

// Builds a tree of command words from the grammar text and finds the node that answers a request.
// Grammar::parse hands its lines to one GrammarReader, which descends from the root word by word,
// reusing or appending nodes, and binds the node it ends on to a table entry; match later walks
// the same sibling lists in the same order. Nodes are owned by nodes_ alone, so the raw links,
// shared ones included, stay valid while the vector grows or the Grammar is moved.
GrammarNode* Grammar::new_node(std::string_view word) {
  auto node = std::make_unique<GrammarNode>();
  node->word = std::string(word.substr(0, kMaxNodeWord));
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

namespace {

std::vector<std::string_view> split_blanks(std::string_view text, size_t limit) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size() && out.size() < limit) {
    while (i < text.size() && text[i] == ' ') ++i;
    // Trailing blanks end here without adding an empty word; read_line calls front() on the words
    // and relies on each having a character.
    if (i >= text.size()) break;
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

// The record key length after the second comma: blanks skipped, a decimal
// number read as %d would, taken modulo 256; 0 when there is none.
uint8_t parse_key_length(std::string_view line) {
  size_t first = line.find(',');
  size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
  if (second == std::string_view::npos) return 0;
  std::string rest(line.substr(second + 1));
  return static_cast<uint8_t>(std::strtol(rest.c_str(), nullptr, 10));
}

}  // namespace

// Walks the grammar lines and grows the tree; one reader per parse.
class GrammarReader {
 public:
  GrammarReader(Grammar& g, std::span<const HandlerEntry> table) : g_(g), table_(table) {}

  // False when the grammar must be abandoned.
  bool read_line(std::string_view pattern, uint8_t key_length) {
    auto words = split_blanks(pattern, kMaxPatternWords);
    GrammarNode* current = g_.root_;
    // The bound leaves out the last word: "get status enable" takes get and status. A pattern of
    // one word or none stays at the root, which match never tests, yet it still uses up a table
    // entry.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      std::string_view w = words[i];
      if (w.front() == '(') {
        if (!take_group(current, w)) return false;
      } else if (w.front() == '[') {
        size_t close = w.find(']');
        if (close == std::string_view::npos) return false;
        current = take_word(current, w.substr(1, close - 1), true);
      } else {
        current = take_word(current, w, false);
      }
      if (words[i + 1].front() == '<') break;
    }
    // Lines beyond the table still grow the tree but bind nothing. When two patterns end on the
    // same node, the later entry replaces the earlier one. The node points into the table, which
    // must outlive the tree.
    if (line_number_ < table_.size()) {
      current->handler = &table_[line_number_];
      current->record_key_length = key_length;
    }
    ++line_number_;
    return true;
  }

 private:
  GrammarNode* find_or_append(GrammarNode* parent, std::string_view word) {
    // Compare in the cut form that new_node stores; otherwise a word over 19 characters would
    // never be found again and each mention would append another node.
    std::string_view stored = word.substr(0, kMaxNodeWord);
    GrammarNode* last = nullptr;
    for (GrammarNode* c = parent->first_child; c; c = c->next_sibling) {
      if (c->word == stored) return c;
      last = c;
    }
    GrammarNode* n = g_.new_node(word);
    (last ? last->next_sibling : parent->first_child) = n;
    return n;
  }

  GrammarNode* take_word(GrammarNode* current, std::string_view word, bool prefix) {
    GrammarNode* child;
    // The list is shared only if the group's first alternative has no children yet: after
    // "(lan/wan)" the new child is hung under lan, then under wan too, and later siblings appended
    // to it are seen from both. Otherwise the waiting alternatives are left as they are.
    if (!pending_.empty() && current->first_child == nullptr) {
      child = g_.new_node(word);
      current->first_child = child;
      for (GrammarNode* p : pending_) p->first_child = child;
    } else {
      child = find_or_append(current, word);
    }
    pending_.clear();
    child->prefix = prefix;
    return child;
  }

  // "(a/b/c)": each alternative found or appended under current; the first
  // becomes current, the others wait for the next word.
  bool take_group(GrammarNode*& current, std::string_view w) {
    if (w.find(')') == std::string_view::npos) return false;
    std::string_view inner = w.substr(1, w.size() - 2);
    std::vector<GrammarNode*> alternatives;
    size_t i = 0;
    while (i < inner.size()) {
      while (i < inner.size() && inner[i] == '/') ++i;
      if (i >= inner.size()) break;
      size_t end = inner.find('/', i);
      if (end == std::string_view::npos) end = inner.size();
      alternatives.push_back(find_or_append(current, inner.substr(i, end - i)));
      i = end;
    }
    if (alternatives.empty()) return false;
    current = alternatives.front();
    pending_.assign(alternatives.begin() + 1, alternatives.end());
    return true;
  }

  Grammar& g_;
  std::span<const HandlerEntry> table_;
  std::vector<GrammarNode*> pending_;
  size_t line_number_ = 0;
};

Grammar Grammar::parse(std::string_view text, std::span<const HandlerEntry> table) {
  Grammar g;
  g.root_ = g.new_node("ROOT");
  GrammarReader reader(g, table);
  size_t pos = 0;
  while (pos < text.size()) {
    // A line is read as fgets into a 256-byte buffer would read it: at most
    // 255 characters, the newline included.
    size_t end = text.find('\n', pos);
    size_t len = (end == std::string_view::npos ? text.size() : end + 1) - pos;
    // The rest of a longer line is read as a line of its own: 300 characters become 255 and 45.
    // That tail needs its own comma and shifts the numbering of the lines after it, even when the
    // line began as a comment.
    if (len > kGrammarLineBuffer - 1) len = kGrammarLineBuffer - 1;
    std::string_view line = text.substr(pos, len);
    pos += len;
    if (line.front() == '#') continue;
    size_t comma = line.find(',');
    // A line without a comma, a blank one included, ends the reading but keeps the tree built so
    // far, while a malformed bracket or group discards everything.
    if (comma == std::string_view::npos) break;
    if (!reader.read_line(line.substr(0, comma), parse_key_length(line))) return Grammar();
  }
  return g;
}

namespace {

// Takes the first sibling that fits words[depth] and recurses into its children. If nothing below
// yields a handler, the taken node answers itself, so surplus words become the handler's
// arguments; without a handler it returns null and the level above tries its own node. Sibling
// order decides: with "[eth]" listed before "eth0", the request word eth0 takes "[eth]".
const GrammarNode* match_level(const GrammarNode* first, const Words& words, size_t depth) {
  if (depth >= words.size()) return nullptr;
  const std::string& w = words[depth];
  const GrammarNode* taken = nullptr;
  for (const GrammarNode* c = first; c && !taken; c = c->next_sibling) {
    bool hit = c->prefix ? w.compare(0, c->word.size(), c->word) == 0 : w == c->word;
    if (hit) taken = c;
  }
  if (!taken) return nullptr;
  if (taken->first_child) {
    if (const GrammarNode* deeper = match_level(taken->first_child, words, depth + 1)) return deeper;
  }
  return taken->handler ? taken : nullptr;
}

}  // namespace

const GrammarNode* Grammar::match(const Words& words) const {
  if (!root_) return nullptr;
  return match_level(root_->first_child, words, 0);
}

Words split_request_words(std::string_view text, size_t max_words) {
  Words out;
  for (std::string_view w : split_blanks(text, max_words + 1)) out.emplace_back(w);
  return out;
}

}  // namespace confsh
