// Whole-file helpers and the allowed-networks list.
#include "confsh/cli_file_functions.h"

#include <cerrno>
#include <cstdio>

#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"

namespace confsh {

using smsgw::root_path;

// Reads, replaces and moves whole files, cuts text into lines and joins it again, and edits the
// list of allowed networks. The list functions touch no file: they take the old content and return
// the new one, and the caller does the reading and writing. A list line is a network and a mask
// separated by a blank, which parse_networks also turns into numbers. An edit applies the same
// rules as an add, by running add_to on the list without the old entry.
std::optional<std::string> read_whole_file(const std::string& path) {
  if (auto bytes = smsgw::read_file(path)) return std::move(*bytes);
  return std::nullopt;
}

std::optional<std::string> read_first_line(const std::string& path, size_t max_chars) {
  auto text = read_whole_file(path);
  if (!text || text->empty()) return std::nullopt;
  // Without a line break the whole text is the line. A file that begins with one gives an empty
  // string, not nothing.
  std::string line = text->substr(0, text->find('\n'));
  if (line.size() > max_chars) line.resize(max_chars);
  return line;
}

bool replace_file_via(const std::string& tmp_path, const std::string& target,
                      std::string_view content) {
  const std::string temp_template = tmp_path + ".XXXXXX";
  return smsgw::replace_file(target, content, {.temp_template = temp_template}).has_value();
}

bool write_whole_file(const std::string& path, std::string_view content) {
  return smsgw::replace_file(path, content).has_value();
}

bool file_exists(const std::string& path) { return smsgw::file_exists(path); }

bool copy_file(const std::string& from, const std::string& to) {
  auto content = read_whole_file(from);
  return content && smsgw::replace_file(to, *content, {.mode = std::nullopt}).has_value();
}

bool move_file(const std::string& from, const std::string& to) {
  if (::rename(root_path(from).c_str(), root_path(to).c_str()) == 0) return true;
  // rename() cannot cross file systems and reports EXDEV; only that case falls back to copying,
  // and other errors fail at once.
  if (errno != EXDEV) return false;
  // The source is removed only after a complete copy. If the removal fails, the move still counts
  // as done and both files remain.
  if (!copy_file(from, to)) return false;
  (void)smsgw::remove_file(from);
  return true;
}

std::vector<std::string> split_lines(std::string_view text, bool stop_at_empty) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (stop_at_empty && line.empty()) break;
    out.emplace_back(line);
    // Steps over the line break, so "a\nb\n" gives two lines and no empty third one. join_lines
    // puts a break after each line, which restores that text.
    pos = end + 1;
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::optional<uint32_t> parse_ipv4(std::string_view text) {
  uint32_t value = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    unsigned n = 0;
    size_t digits = 0;
    // Reading at most four digits keeps n below 10000, so it cannot overflow; 1921 is then refused
    // by the range check, and a fifth digit fails where the dot is expected.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      n = n * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (n > 255) return std::nullopt;
    value = (value << 8) | n;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return value;
}

std::string format_ipv4(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
  return buf;
}

namespace {

constexpr const char* kSource = "cli_file_functions";

// The text is kept as read, so that a line that does not parse still survives a rewrite; its
// numbers are then unset and match no rule.
struct NetLine {
  std::string text;
  std::optional<uint32_t> net, mask;
};

std::vector<NetLine> parse_networks(std::string_view content) {
  std::vector<NetLine> out;
  for (auto& line : split_lines(content)) {
    NetLine n{line, std::nullopt, std::nullopt};
    size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      n.net = parse_ipv4(line.substr(0, blank));
      n.mask = parse_ipv4(line.substr(blank + 1));
    }
    out.push_back(std::move(n));
  }
  return out;
}

bool begins_with(const std::string& line, const std::string& lead) {
  return line.compare(0, lead.size(), lead) == 0;
}

// The checks and the host-dropping of an add, against the given lines.
AllowedNetworksChange add_to(std::vector<NetLine> lines, const std::string& net,
                             const std::string& mask) {
  AllowedNetworksChange r;
  auto n = parse_ipv4(net), m = parse_ipv4(mask);
  // Each refusal in this function returns r before ok and the content are set.
  if (!n || !m) return r;
  const std::string entry = net + " " + mask;
  std::vector<std::string> kept;
  for (const auto& l : lines) {
    if (begins_with(l.text, entry)) {
      std::printf("%s:%d> network %s exists\n", kSource, __LINE__, entry.c_str());
      return r;
    }
    if (*m == 0xffffffffu && l.mask == 0xffffff00u && l.net && (*n & 0xffffff00u) == (*l.net & 0xffffff00u)) {
      std::printf("%s:%d> host %s lies in %s\n", kSource, __LINE__, net.c_str(), l.text.c_str());
      return r;
    }
  }
  for (const auto& l : lines) {
    bool covered_host = l.mask == 0xffffffffu && l.net && *m != 0xffffffffu &&
                        (*l.net & *m) == (*n & *m);
    if (!covered_host) kept.push_back(l.text);
  }
  kept.push_back(entry);
  r.ok = true;
  r.content = join_lines(kept);
  return r;
}

}  // namespace

AllowedNetworksChange add_allowed_network(std::string_view content, const std::string& net,
                                          const std::string& mask) {
  return add_to(parse_networks(content), net, mask);
}

AllowedNetworksChange edit_allowed_network(std::string_view content, const std::string& old_net,
                                           const std::string& old_mask, const std::string& net,
                                           const std::string& mask) {
  auto lines = parse_networks(content);
  const std::string old_entry = old_net + " " + old_mask;
  // The size serves as "not found", since no valid index reaches it.
  size_t at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (begins_with(lines[i].text, old_entry)) {
      at = i;
      break;
    }
  if (at == lines.size()) {
    AllowedNetworksChange none;
    // Lets the caller tell a missing old entry from a new one that was refused.
    none.old_found = false;
    return none;
  }
  std::vector<NetLine> others = lines;
  // The old entry goes first; otherwise it could make add_to refuse its own replacement as
  // existing.
  others.erase(others.begin() + static_cast<long>(at));
  AllowedNetworksChange checked = add_to(others, net, mask);
  if (!checked.ok) return checked;
  // Put the new entry where the old one stood, dropping covered hosts.
  auto kept = parse_networks(checked.content);
  // add_to appended the new entry last. Taking it off leaves just the old lines that survived.
  kept.pop_back();
  std::vector<std::string> out;
  size_t kept_index = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == at) {
      out.push_back(net + " " + mask);
      continue;
    }
    // kept holds the surviving lines in their old order, so one index is enough: a line that
    // differs from the next kept one was dropped. From A, old, H, B with H covered, kept is A, B
    // and the result is A, new, B.
    if (kept_index < kept.size() && kept[kept_index].text == lines[i].text) {
      out.push_back(lines[i].text);
      ++kept_index;
    }
  }
  checked.content = join_lines(out);
  return checked;
}

std::string remove_allowed_network(std::string_view content, const std::string& net,
                                   const std::string& mask) {
  const std::string entry = net + " " + mask;
  std::vector<std::string> out;
  for (auto& line : split_lines(content))
    if (!begins_with(line, entry)) out.push_back(line);
  return join_lines(out);
}

}  // namespace confsh
