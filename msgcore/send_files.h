// File handling of the send path: which request paths msgcore accepts, fresh
// temporary names, moving a file without a shell, reading with a limit.
// Paths are appliance paths; the root is put in front here. The reads and
// writes go through the shared file module, and none of them flushes: what
// must survive a crash is the queue's row, which its database makes durable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace msgcore {

// A job path from a request names a file msgcore will move and delete, so
// only plain names where job files are written are taken: a job file's
// place (smsgw::link::is_job_file_path: below /tmp/ or /var/tmp/, no "..")
// or a deferred broadcast's (/var/run/pending_jobs*), without blanks or
// control characters, at most 255 characters.
bool acceptable_job_path(std::string_view path);

// A fresh temporary name "/tmp/fileXXXXXX" (six random letters and
// digits; no "-" in it), as a temporary-name generator makes them: the
// name is not created. The caller creates its file from it exclusively
// (write_new_file) and takes another name when that file exists.
std::string fresh_temp_name();

// rename(2), or a copy and delete when the two lie on different file
// systems. Refuses a source that is not a regular file (a link, say).
bool move_file(std::string_view from, std::string_view to);

// The bytes of a regular file of at most max_bytes; nothing when it is
// larger, cannot be read or is no regular file (a link, a directory, a FIFO
// or a device: never followed or waited on).
std::optional<std::string> read_file_limited(std::string_view path, size_t max_bytes);

// Creates the file (failing when anything is there), writes bytes and
// closes it; removes it again when the write fails.
bool write_new_file(std::string_view path, std::string_view bytes);

// Writes the whole file in place (created when missing): the new bytes
// over the old, then cut to their length, without truncating it to zero
// first (which would ask the file system for a flush at close). A link at
// the path is not followed.
bool overwrite_file(std::string_view path, std::string_view bytes);

// Size of a regular file; -1 when it is missing or not a regular file.
long long regular_file_size(std::string_view path);

void remove_path(std::string_view path);

}  // namespace msgcore
