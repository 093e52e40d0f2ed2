// Pseudo-terminal, device link and paced output of one simulated modem.
#include "platform/modemsim/pty_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common-quillon/root_path.h"

namespace smsgw::modemsim {

namespace {

// How soon a write that found the pty full is tried again.
constexpr auto kRetry = std::chrono::milliseconds(20);
// Transcript bounds: beyond the high mark the oldest entries go down to
// the low mark.
constexpr size_t kTranscriptHigh = 8u << 20;
constexpr size_t kTranscriptLow = 4u << 20;

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::unique_ptr<PtyPort> PtyPort::open(const std::string& device, std::string& error) {
  std::unique_ptr<PtyPort> port(new PtyPort);
  port->device_ = device;
  port->master_ = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port->master_ || ::grantpt(port->fd()) != 0 || ::unlockpt(port->fd()) != 0) {
    error = "cannot open a pseudo-terminal: " + errno_text();
    return nullptr;
  }
  const char* name = ::ptsname(port->fd());
  if (!name) {
    error = "no name for the pseudo-terminal: " + errno_text();
    return nullptr;
  }
  port->slave_name_ = name;
  port->slave_ = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!port->slave_) {
    error = std::string("cannot open ") + name + ": " + errno_text();
    return nullptr;
  }
  // Raw until the driver sets its own attributes: the line discipline must
  // not echo the modem's output back as host input.
  termios attributes{};
  if (::tcgetattr(port->slave_.get(), &attributes) == 0) {
    ::cfmakeraw(&attributes);
    ::tcsetattr(port->slave_.get(), TCSANOW, &attributes);
  }
  port->link_path_ = root_path(device);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(port->link_path_).parent_path(), ec);
  struct stat st{};
  if (::lstat(port->link_path_.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = port->link_path_ + " exists and is not a link";
      port->link_path_.clear();
      return nullptr;
    }
    ::unlink(port->link_path_.c_str());
  }
  if (::symlink(name, port->link_path_.c_str()) != 0) {
    error = "cannot link " + port->link_path_ + ": " + errno_text();
    port->link_path_.clear();
    return nullptr;
  }
  return port;
}

PtyPort::~PtyPort() {
  if (link_path_.empty()) return;
  char target[256];
  ssize_t n = ::readlink(link_path_.c_str(), target, sizeof target - 1);
  if (n > 0 && std::string_view(target, static_cast<size_t>(n)) == slave_name_)
    ::unlink(link_path_.c_str());
}

void PtyPort::record(bool from_host, std::string_view bytes) {
  if (bytes.empty()) return;
  transcript_.push_back({from_host, std::string(bytes)});
  transcript_bytes_ += bytes.size();
  if (transcript_bytes_ <= kTranscriptHigh) return;
  // A long run keeps its newest part; tests clear it long before this.
  size_t drop = 0;
  while (drop < transcript_.size() && transcript_bytes_ > kTranscriptLow)
    transcript_bytes_ -= transcript_[drop++].bytes.size();
  transcript_.erase(transcript_.begin(), transcript_.begin() + static_cast<long>(drop));
}

std::string PtyPort::read_available() {
  char buffer[4096];
  ssize_t n = ::read(fd(), buffer, sizeof buffer);
  if (n <= 0) return {};
  std::string bytes(buffer, static_cast<size_t>(n));
  record(true, bytes);
  return bytes;
}

void PtyPort::queue(std::vector<OutChunk> chunks) {
  for (auto& chunk : chunks) queue_.push_back(std::move(chunk));
}

void PtyPort::flush(Clock::time_point now) {
  if (retry_at_ && now < *retry_at_) return;
  retry_at_.reset();
  while (!queue_.empty() && queue_.front().due <= now) {
    OutChunk& head = queue_.front();
    ssize_t n = ::write(fd(), head.bytes.data(), head.bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) retry_at_ = now + kRetry;
      else queue_.pop_front();  // a broken pty: the bytes are lost as on a cut line
      return;
    }
    record(false, std::string_view(head.bytes).substr(0, static_cast<size_t>(n)));
    if (static_cast<size_t>(n) < head.bytes.size()) {
      head.bytes.erase(0, static_cast<size_t>(n));
      retry_at_ = now + kRetry;
      return;
    }
    queue_.pop_front();
  }
}

std::optional<Clock::time_point> PtyPort::next_due() const {
  if (retry_at_) return retry_at_;
  if (queue_.empty()) return std::nullopt;
  return queue_.front().due;
}

}  // namespace smsgw::modemsim
