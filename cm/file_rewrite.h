// The file plumbing under the configuration-file library: opening appliance
// paths below the root, reading lines the way a fixed fgets buffer does, and
// gathering the new content of a file that replaces it whole through the
// shared file module.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cm {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The full path of an appliance path, or "" when the path is refused: null,
// empty, holding a ".." component, or relative while a root is set (either
// could reach outside the root).
std::string full_path(const char* appliance_path);

// fopen of an appliance path; null when refused or when fopen fails (errno
// tells which for the latter).
FilePtr open_appliance(const char* appliance_path, const char* mode);

// Reads a stream in the pieces that fgets with a buffer of `size` bytes
// gives: at most size - 1 characters, ending after a newline. A line longer
// than that arrives as several pieces, only the last holding the newline.
class LineReader {
 public:
  LineReader(FILE* f, size_t size) : f_(f), buf_(size) {}
  // The next piece; false at end of file or on a read error.
  bool next();
  // The piece as read, newline included when it has one.
  std::string_view piece() const;
  // The same as a C string, for cheap prefix tests before the length is
  // known.
  const char* c_str() const { return buf_.data(); }
  // The piece without its newline: what the comparing operations look at.
  std::string_view text() const;
  // False when the piece filled the buffer without reaching the end of its
  // line: the line goes on in the next piece.
  bool ends_line() const { return !open_; }
  // True when an earlier piece started this piece's line.
  bool continues_line() const { return continues_; }
  bool failed() const { return std::ferror(f_) != 0; }

 private:
  FILE* f_;
  std::vector<char> buf_;
  mutable size_t len_ = 0;  // npos until piece() measures it
  bool open_ = false;
  bool continues_ = false;
};

// The new content of one target, gathered here and put in the target's
// place through a temporary file made from an appliance template under /tmp
// (common-quillon/appliance_files.h). The target is touched only by
// replace() or move(), and only when every write succeeded; the temporary
// file never stays behind. The target keeps its mode.
class Rewrite {
 public:
  // target is the full path of the file to replace.
  Rewrite(const char* appliance_template, std::string target)
      : target_(std::move(target)), temp_template_(appliance_template) {}

  void put(std::string_view text) { bytes_.append(text); }
  // Appends a line of its own: a newline first when the text so far does
  // not end with one, then text, then "\n".
  void put_new_line(std::string_view text);

  // Puts the new content in the target's place with rename(). False, with
  // perror(label), when the temporary file could not be made or written or
  // the rename failed; the target then keeps its old content.
  bool replace(const char* label) { return finish(label, false); }
  // As replace(), but also across file systems: when rename() answers
  // EXDEV the content is written next to the target and renamed there.
  bool move(const char* label) { return finish(label, true); }

 private:
  bool finish(const char* label, bool across_file_systems);

  std::string target_;
  std::string temp_template_;
  std::string bytes_;
};

}  // namespace cm
