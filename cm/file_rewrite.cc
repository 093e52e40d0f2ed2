// Opening appliance paths, fgets-style line pieces, and whole-file rewrites
// through the shared file module.
#include "cm/file_rewrite.h"


#include <cerrno>
#include <cstring>

#include "common-quillon/appliance_files.h"
#include "common-quillon/root_path.h"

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

void Rewrite::put_new_line(std::string_view text) {
  if (!bytes_.empty() && bytes_.back() != '\n') bytes_.push_back('\n');
  bytes_.append(text).push_back('\n');
}

bool Rewrite::finish(const char* label, bool across_file_systems) {
  smsgw::Status done = smsgw::replace_file(target_, bytes_,
                                           {.mode = std::nullopt,
                                            .temp_template = temp_template_,
                                            .across_file_systems = across_file_systems});
  if (done) return true;
  errno = done.error_code();
  std::perror(label);
  return false;
}

}  // namespace cm
