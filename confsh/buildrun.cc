// Recording successful configuration commands for replay.
#include "confsh/buildrun.h"

#include "confsh/cli_file_functions.h"
#include "common-quillon/root_path.h"

namespace confsh {

namespace {

// Turns a command into a line of the replay file. record_command passes over gets and an absent
// file, has rewrite_buildrun compute the complete new text from the old one, and then replaces the
// file in one step. Verbs may be shortened, so they are tested as leading parts, and an empty word
// matches none.
bool is_leading_part(std::string_view word, std::string_view full) {
  return !word.empty() && word.size() <= full.size() && full.substr(0, word.size()) == word;
}

std::string join(const Words& words, size_t from, size_t to, std::string_view first) {
  std::string out(first);
  for (size_t i = from; i < to && i < words.size(); ++i) {
    out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

bool is_get_verb(std::string_view verb) { return is_leading_part(verb, "get"); }

RecordMode record_mode(std::string_view verb) {
  if (is_leading_part(verb, "set")) return RecordMode::set;
  if (is_leading_part(verb, "edit")) return RecordMode::edit;
  if (is_leading_part(verb, "del")) return RecordMode::del;
  return RecordMode::set;
}

std::string rewrite_buildrun(std::string_view old_content, unsigned key_length,
                             const Words& words) {
  if (words.empty()) return std::string(old_content);
  RecordMode mode = record_mode(words[0]);
  // The key length counts the verb too and is cut to the words present. With length 3, "set http
  // port 80" has the key "set http port".
  size_t k = std::min<size_t>(key_length, words.size());
  // Edit and del also use "set" here, so that they find the line an earlier set left, and an edit
  // is replayed as a set.
  std::string_view lead = mode == RecordMode::set ? std::string_view(words[0]) : "set";
  std::string key = join(words, 1, k, lead);
  std::string line = join(words, 1, words.size(), lead) + "\n";

  std::string out;
  bool matched = false;
  size_t pos = 0;
  while (pos < old_content.size()) {
    size_t end = old_content.find('\n', pos);
    end = end == std::string_view::npos ? old_content.size() : end + 1;
    std::string_view old_line = old_content.substr(pos, end - pos);
    pos = end;
    if (old_line.substr(0, key.size()) == key) {
      matched = true;
      if (mode != RecordMode::del) out += line;
    } else {
      out += old_line;
    }
  }
  if (!matched && mode != RecordMode::del) {
    // Without this the new command would be glued to an unterminated last line.
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += line;
  }
  return out;
}

bool record_command(unsigned key_length, const Words& words) {
  if (words.empty() || is_get_verb(words[0])) return true;
  auto old = read_whole_file(kBuildrunPath);
  if (!old) return true;
  return replace_file_via(kBuildrunTmpPath, kBuildrunPath, rewrite_buildrun(*old, key_length, words));
}

}  // namespace confsh
