// Opening appliance paths, fgets-style line pieces, and whole-file rewrites
// through a temporary file.
#include "cm/file_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common-quillon/root_path.h"
#include "common-quillon/unique_fd.h"

namespace cm {
namespace {

bool has_dot_dot_component(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The mode a rewritten file gets: the target's own, or what fopen(..., "w")
// would give a new file.
mode_t mode_for(const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies from into a new temporary file beside to, then renames it over to,
// so that the target is never seen half-written.
bool copy_beside_and_rename(const std::string& from, const std::string& to, mode_t mode) {
  smsgw::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  std::string sibling = to + ".XXXXXX";
  smsgw::UniqueFd out(::mkstemp(sibling.data()));
  if (!out) return false;
  bool ok = ::fchmod(out.get(), mode) == 0;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = write_all(out.get(), buf, static_cast<size_t>(n));
  }
  ok = (::close(out.release()) == 0) && ok;
  if (ok) ok = ::rename(sibling.c_str(), to.c_str()) == 0;
  if (!ok) {
    int saved = errno;
    ::unlink(sibling.c_str());
    errno = saved;
  }
  return ok;
}

}  // namespace

std::string full_path(const char* appliance_path) {
  if (!appliance_path || !*appliance_path) return {};
  std::string_view path(appliance_path);
  if (has_dot_dot_component(path)) return {};
  if (smsgw::has_root() && path.front() != '/') return {};
  return smsgw::root_path(path);
}

FilePtr open_appliance(const char* appliance_path, const char* mode) {
  std::string full = full_path(appliance_path);
  if (full.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  return FilePtr(std::fopen(full.c_str(), mode));
}

bool LineReader::next() {
  continues_ = open_;
  // fgets writes its terminator into the last byte only when it filled the
  // buffer; a piece that filled it and does not end in a newline is cut.
  buf_.back() = '\1';
  if (!std::fgets(buf_.data(), static_cast<int>(buf_.size()), f_)) {
    len_ = 0;
    open_ = false;
    return false;
  }
  open_ = buf_.back() == '\0' && buf_[buf_.size() - 2] != '\n';
  len_ = std::string_view::npos;
  return true;
}

std::string_view LineReader::piece() const {
  if (len_ == std::string_view::npos) len_ = std::strlen(buf_.data());
  return {buf_.data(), len_};
}

std::string_view LineReader::text() const {
  std::string_view p = piece();
  if (!p.empty() && p.back() == '\n') p.remove_suffix(1);
  return p;
}

Rewrite::Rewrite(const char* appliance_template, std::string target)
    : target_(std::move(target)), temp_path_(smsgw::root_path(appliance_template)) {
  int fd = ::mkstemp(temp_path_.data());
  if (fd < 0) {
    temp_path_.clear();
    return;
  }
  mode_ = mode_for(target_);
  ::fchmod(fd, mode_);
  out_ = ::fdopen(fd, "w");
  if (out_) std::setvbuf(out_, nullptr, _IOFBF, 65536);
  if (!out_) {
    ::close(fd);
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

Rewrite::~Rewrite() {
  if (out_) std::fclose(out_);
  if (!done_ && !temp_path_.empty()) ::unlink(temp_path_.c_str());
}

void Rewrite::put(std::string_view text) {
  if (text.empty() || write_failed_) return;
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) write_failed_ = true;
  last_ = text.back();
}

void Rewrite::put_new_line(std::string_view text) {
  if (last_ != '\n') put("\n");
  put(text);
  put("\n");
}

bool Rewrite::finish() {
  if (!out_) return false;
  bool ok = std::fflush(out_) == 0 && !write_failed_;
  ok = (std::fclose(out_) == 0) && ok;
  out_ = nullptr;
  return ok;
}

bool Rewrite::replace(const char* label) {
  if (!finish()) return false;
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    std::perror(label);
    return false;
  }
  done_ = true;
  return true;
}

bool Rewrite::move(const char* label) {
  if (!finish()) return false;
  if (::rename(temp_path_.c_str(), target_.c_str()) == 0) {
    done_ = true;
    return true;
  }
  if (errno == EXDEV && copy_beside_and_rename(temp_path_, target_, mode_))
    return true;  // the destructor removes the temporary file
  std::perror(label);
  return false;
}

}  // namespace cm
