// Fuzz target: the configuration manager's grammar file and the words of a
// request matched against the tree it builds. The input is a grammar text,
// then a zero byte, then a request.
#include <cstdint>
#include <string>
#include <string_view>

#include "confsh/grammar.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string answer(confsh::Context&, const confsh::Words&) { return "SUCCESS"; }

const confsh::HandlerEntry kTable[] = {
    {"first", answer}, {"second", answer}, {"third", answer}, {"fourth", answer},
    {"fifth", answer}, {"sixth", answer},  {"seventh", answer}, {"eighth", answer}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t split = bytes.find('\0');
  std::string_view grammar_text = bytes.substr(0, split);
  std::string_view request = split == std::string_view::npos ? bytes : bytes.substr(split + 1);

  confsh::Words words = confsh::split_request_words(request, 15);
  FUZZ_CHECK(words.size() <= 16);
  for (const std::string& w : words) FUZZ_CHECK(!w.empty() && w.find(' ') == std::string::npos);

  confsh::Grammar grammar = confsh::Grammar::parse(grammar_text, kTable);
  if (const confsh::GrammarNode* node = grammar.match(words)) {
    FUZZ_CHECK(node->handler != nullptr);
    FUZZ_CHECK(node->handler >= kTable && node->handler < kTable + std::size(kTable));
  }
  return 0;
}
