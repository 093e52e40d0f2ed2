// LD FIFO lines and the writes that carry them.
#include "common-quillon/debug_log.h"
#include "common-quillon/link/ld_fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "common-quillon/root_path.h"

namespace smsgw::link {
namespace {

// Builds and parses the one-line messages of a named pipe, and opens, writes and reassembles them.
// On the reading side, bytes go into LdLineReader::feed, whole lines come out of take_lines, and
// parse_ld_line turns each into a variant by trying prefixes in turn. On the writing side, a
// descriptor from one of the initialize functions is passed to a send function, which adds the
// newline and reports trouble as 0. The parsing helpers advance a shared view as they go, so what
// remains in it is what is still unread.
template <class Int>
bool read_number(std::string_view& text, Int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end == text.data()) return false;
  text.remove_prefix(end - text.data());
  return true;
}

// Leaves text untouched when the prefix does not match, which lets parse_ld_line try one prefix
// after another on the same view.
bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

Parsed<LdMessage> fail(std::string what, std::string_view line) {
  return Parsed<LdMessage>::fail(what + ": \"" + std::string(line) + "\"");
}

// Takes both the unread rest and the whole line, so that the error can quote the line as it
// arrived.
Parsed<LdMessage> parse_modem_only(std::string_view rest, std::string_view line, bool free) {
  int modem = 0;
  if (!read_number(rest, modem) || !rest.empty()) return fail("bad modem index", line);
  if (free) return Parsed<LdMessage>::ok(LdFree{modem});
  return Parsed<LdMessage>::ok(LdBusy{modem});
}

Parsed<LdMessage> parse_job_done(std::string_view rest, std::string_view line) {
  LdJobDone done{};
  // The chain stops at the first part that does not fit. "Msg_Modem:3:1:42" gives modem 3, result
  // 1, job 42; the result may carry a minus sign, while the unsigned job id may not.
  if (!read_number(rest, done.modem) || !consume(rest, ":") || !read_number(rest, done.result) ||
      !consume(rest, ":") || !read_number(rest, done.job_id) || !rest.empty())
    return fail("bad Msg_Modem line", line);
  return Parsed<LdMessage>::ok(done);
}

Parsed<LdMessage> parse_broadcast(std::string_view rest, std::string_view line) {
  LdBroadcastJob job{};
  if (!read_number(rest, job.modem) || !consume(rest, " ") || rest.empty())
    return fail("bad broadcast announcement", line);
  // Everything after the blank is the path, further blanks included.
  job.path.assign(rest);
  return Parsed<LdMessage>::ok(std::move(job));
}

Parsed<LdMessage> parse_job(std::string_view rest, std::string_view line, bool api) {
  // This is also where lines with no known prefix end up, hence the wording of the error.
  if (!rest.starts_with("/")) return fail("unknown LD FIFO message", line);
  return Parsed<LdMessage>::ok(LdJob{api, std::string(rest)});
}

}  // namespace

std::string build_ld_free(int modem) { return "free:" + std::to_string(modem); }
std::string build_ld_busy(int modem) { return "busy:" + std::to_string(modem); }

std::string build_ld_job_done(int modem, int result, uint32_t job_id) {
  return "Msg_Modem:" + std::to_string(modem) + ":" + std::to_string(result) + ":" +
         std::to_string(job_id);
}

std::string build_ld_job(bool api, std::string_view path) {
  return (api ? "api " : "") + std::string(path);
}

std::string build_ld_broadcast_job(int modem, std::string_view path) {
  return std::string(kBroadcastMark) + " " + std::to_string(modem) + " " + std::string(path);
}

Parsed<LdMessage> parse_ld_line(std::string_view line) {
  std::string_view rest = line;
  if (rest.empty()) return fail("empty LD FIFO line", line);
  if (rest == kNoJobs) return Parsed<LdMessage>::ok(LdNoJobs{});
  if (consume(rest, "free:")) return parse_modem_only(rest, line, true);
  if (consume(rest, "busy:")) return parse_modem_only(rest, line, false);
  if (consume(rest, "Msg_Modem:")) return parse_job_done(rest, line);
  if (consume(rest, std::string(kBroadcastMark) + " ")) return parse_broadcast(rest, line);
  if (consume(rest, "api ")) return parse_job(rest, line, true);
  return parse_job(rest, line, false);
}

// Appends to pending_ and measures only the unfinished tail, so completed lines may pile up until
// take_lines is called. While discarding_ is set, input is thrown away through the next newline
// and normal collection resumes behind it.
void LdLineReader::feed(std::string_view bytes) {
  if (discarding_) {
    size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) return;
    bytes.remove_prefix(nl + 1);
    discarding_ = false;
  }
  pending_.append(bytes);
  size_t last = pending_.rfind('\n');
  // After "free:1\nbu" the newline is at 6 and the size is 9, so the partial line is 2 bytes long.
  size_t partial = pending_.size() - (last == std::string::npos ? 0 : last + 1);
  if (partial > kMaxLdLineLength) {
    // Cuts off just the unfinished tail; completed lines in front of it stay for take_lines.
    pending_.resize(pending_.size() - partial);
    discarding_ = true;
  }
}

std::vector<std::string> LdLineReader::take_lines() {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
    if (nl - start <= kMaxLdLineLength) lines.emplace_back(pending_, start, nl - start);
  // start is now just past the last newline, so the partial line moves to the front; with no
  // newline it is 0 and nothing is erased.
  pending_.erase(0, start);
  return lines;
}

namespace {
int open_for_writing() {
  std::string path = root_path(kLdFifoPath);
  int fd;
  do {
    // The open can wait a long time for a reader, and a signal may interrupt it, hence the retry.
    // O_CLOEXEC keeps programs started later from holding the write end open.
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
}  // namespace

UniqueFd initialize_ld_fifo(std::string_view module) {
  int fd = open_for_writing();
  if (fd < 0)
    smsgw::diagnostic("\ndebug: %.*s: %s: ****************FIFO opening error\n",
                 static_cast<int>(module.size()), module.data(), "initialize_ld_fifo");
  return UniqueFd(fd);
}

UniqueFd initialize_ld_fifo_for_driver(std::string_view module) {
  int fd = open_for_writing();
  if (fd < 0)
    smsgw::diagnostic("debug: %.*s: %s: FIFO opening error\n",
                 static_cast<int>(module.size()), module.data(), "initialize_ld_fifo");
  return UniqueFd(fd);
}

namespace {
// Text and newline go out in a single write because a pipe keeps writes of up to PIPE_BUF bytes
// whole; two writes could let another writer's line land between them.
bool write_line(int fd, std::string_view text) {
  std::string line(text);
  line += '\n';
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  // A short write counts as failure, and the remainder is not sent.
  return n == static_cast<ssize_t>(line.size());
}
}  // namespace

int send_to_ld(int fd, std::string_view text, std::string_view module) {
  if (fd < 0) {
    std::fputs("Invalid FIFO descriptor\n", stderr);
    return 0;
  }
  // The longest text allowed is 99 bytes, which makes 100 with the newline.
  if (text.empty() || text.size() >= 100) {
    std::fputs("Invalid buffer length sent to LD\n", stderr);
    return 0;
  }
  if (text.find("NOJOBS") == std::string_view::npos)
    smsgw::diagnostic("debug: %.*s: %s(buffer:[%.*s], size:%d\n",
                 static_cast<int>(module.size()), module.data(), "send_to_ld",
                 static_cast<int>(text.size()), text.data(), static_cast<int>(text.size()));
  if (!write_line(fd, text)) {
    std::fputs("Write FIFO Error\n", stderr);
    return 0;
  }
  return 1;
}

int send_to_ld_fifo(int fd, std::string_view text, std::string_view module) {
  const int m = static_cast<int>(module.size());
  // Here the text is checked before the descriptor, so an empty text on an unopened FIFO is
  // reported as a zero length. Unlike send_to_ld, this sets no upper limit on the length.
  if (text.empty()) {
    smsgw::diagnostic("debug: %.*s: %s: Zero buffer length\n", m, module.data(),
                 "send_to_ld_fifo");
    return 0;
  }
  if (fd < 0) {
    smsgw::diagnostic("debug: %.*s: %s: Invalid FIFO descriptor:%d\n", m, module.data(),
                 "send_to_ld_fifo", fd);
    return 0;
  }
  if (!write_line(fd, text)) {
    smsgw::diagnostic("debug: %.*s: %s: Write FIFO Error\n", m, module.data(),
                 "send_to_ld_fifo");
    return 0;
  }
  return 1;
}

UniqueFd create_and_open_ld_fifo() {
  std::string path = root_path(kLdFifoPath);
  if (::mkfifo(path.c_str(), 0666) == 0)
    ::chmod(path.c_str(), 0666);  // writers of any user, whatever the umask
  else if (errno != EEXIST)
    return UniqueFd();
  struct stat st {};
  // mkfifo also reports EEXIST for an ordinary file or directory at this path, so the type is
  // checked. errno is set by hand because a successful stat leaves no error behind.
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
    errno = EEXIST;
    return UniqueFd();
  }
  // Opening a FIFO for reading with O_NONBLOCK succeeds even when no writer exists; a blocking
  // open would hang until one came.
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

}  // namespace smsgw::link
