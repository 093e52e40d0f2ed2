// Login notices, the id file and the entry page.
#include "web/login_notices.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"
#include "common-quillon/appliance_files.h"

namespace web {

namespace {

// Builds and parses the pipe notices, keeps the id file, and changes which page the entry page
// forwards to. The text work is done by functions that touch no file (build_fifo_notice,
// parse_fifo_notice, rewrite_entry_page), and small wrappers around them do the reading and
// writing. Regular files are written through smsgw::replace_file; only the pipe is opened
// directly.
inline constexpr size_t kEntryLineMax = 1023;

std::optional<int> parse_id(std::string_view text) {
  int id = 0;
  // The number must fill the whole text: "12x", " 12", "+12" and a value beyond int all give
  // nothing, while "-5" is accepted.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

}  // namespace

std::string build_fifo_notice(int id, int type) {
  std::string text = type == kNoticeLogin    ? "login " + std::to_string(id)
                     : type == kNoticeLogout ? "logout " + std::to_string(id)
                                             : std::to_string(id);
  // Pads with NULs: "login 7" gets 121 of them. The longest text, "logout -2147483648", has 18
  // characters, so nothing is ever cut off.
  text.resize(kFifoNoticeSize, '\0');
  return text;
}

std::optional<FifoNotice> parse_fifo_notice(std::string_view bytes) {
  if (bytes.size() != kFifoNoticeSize) return std::nullopt;
  std::string_view text = bytes.substr(0, bytes.find('\0'));
  FifoNotice notice;
  if (text.starts_with("login ")) {
    notice.type = kNoticeLogin;
    text.remove_prefix(6);
  } else if (text.starts_with("logout ")) {
    notice.type = kNoticeLogout;
    text.remove_prefix(7);
  }
  // A prefix with nothing after it leaves an empty text here, which parse_id refuses. Without a
  // prefix the type stays 0.
  std::optional<int> id = parse_id(text);
  if (!id) return std::nullopt;
  notice.id = *id;
  return notice;
}

int update_fifo_file(int id, int type) {
  // With O_NONBLOCK, opening a pipe that has no reader fails at once; without it the login would
  // hang here until one appeared.
  smsgw::UniqueFd fd(
      ::open(smsgw::root_path(kLoginFifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return 0;  // no reader: the notice is lost
  std::string notice = build_fifo_notice(id, type);
  // 128 bytes are below PIPE_BUF: written whole or not at all.
  (void)!::write(fd.get(), notice.data(), notice.size());
  return 0;
}

std::string rewrite_entry_page(std::string_view page, std::string_view target) {
  std::string out;
  out.reserve(page.size() + target.size());
  bool home = target == "home.html";
  while (!page.empty()) {
    size_t end = page.find('\n');
    // The line keeps its newline, so lines that are not replaced are copied byte for byte. A last
    // line without one is taken whole.
    std::string_view line = page.substr(0, end == std::string_view::npos ? page.size() : end + 1);
    page.remove_prefix(line.size());
    // Only the search is limited to this length; the line is still copied or replaced as a whole.
    std::string_view head = line.substr(0, kEntryLineMax);
    if (head.find("url=") != std::string_view::npos &&
        (!home || head.find("login.html") != std::string_view::npos)) {
      out.append("url=\"").append(target).append("\"\n");
    } else {
      out.append(line);
    }
  }
  return out;
}

int replace_url_in_index_html(std::string_view target) {
  smsgw::Result<std::string> page = smsgw::read_file(kEntryPage);
  if (!page) return -1;
  return smsgw::replace_file(kEntryPage, rewrite_entry_page(*page, target)) ? 0 : -1;
}

bool write_user_id(int id) {
  return static_cast<bool>(smsgw::replace_file(kUserIdFile, "id=" + std::to_string(id) + "\n"));
}

std::optional<int> read_user_id() {
  smsgw::Result<std::string> text = smsgw::read_file(kUserIdFile);
  if (!text || !text->starts_with("id=")) return std::nullopt;
  std::string_view value = std::string_view(*text).substr(3);
  return parse_id(value.substr(0, value.find('\n')));
}

int empty_file(std::string_view path) { return smsgw::replace_file(path, "") ? 0 : -1; }

void copy_file(std::string_view source, std::string_view destination) {
  smsgw::Result<std::string> bytes = smsgw::read_file(source);
  if (bytes) (void)smsgw::replace_file(destination, *bytes);
}

}  // namespace web
