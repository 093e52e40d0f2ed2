// The file plumbing under the configuration-file library: opening appliance
// paths below the root, reading lines the way a fixed fgets buffer does, and
// rewriting a file whole through a temporary file that only replaces the
// target once it has been written completely.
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

// A temporary file made with mkstemp from an appliance template under /tmp,
// holding the new content of one target. The target is touched only by
// replace() or move(), and only when every write succeeded; the temporary
// file is removed whatever happens unless it became the target.
class Rewrite {
 public:
  // target is the full path of the file to replace; its mode is kept.
  Rewrite(const char* appliance_template, std::string target);
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;
  ~Rewrite();

  // False when the temporary file could not be made.
  bool ok() const { return out_ != nullptr; }

  void put(std::string_view text);
  // Appends a line of its own: a newline first when the text so far does
  // not end with one, then text, then "\n".
  void put_new_line(std::string_view text);

  // Puts the temporary file in the target's place with rename(). False,
  // with perror(label) when the rename itself failed, on any write failure
  // or rename failure; the target then keeps its old content.
  bool replace(const char* label);
  // As replace(), but also across file systems: when rename() answers
  // EXDEV the content is copied next to the target and renamed there.
  bool move(const char* label);

 private:
  bool finish();

  std::string target_;
  std::string temp_path_;
  unsigned mode_ = 0600;
  FILE* out_ = nullptr;
  bool write_failed_ = false;
  bool done_ = false;
  char last_ = '\n';
};

}  // namespace cm
