// The job file that msgcore writes for the modem drivers, and the job names
// under which jobs travel: how a job's path carries its API id, modem and
// priority.
//
// Job file (integers 32-bit, host byte order):
//
//   | Offset  | Width            | Field                                         |
//   |---------|------------------|-----------------------------------------------|
//   | 0       | 4                | recipient count N (the driver does not rely   |
//   |         |                  | on it: it reads numbers to the end of file)   |
//   | 4       | 4, signed        | encoding: 0, 1 or 2                           |
//   | 8       | 4, signed        | L, the text length in bytes                   |
//   | 12      | L                | the text, no terminator (encoding 2: UCS-2 as |
//   |         |                  | hexadecimal digits)                           |
//   | 12 + L  | 50 each, to EOF  | destination numbers, zero-padded              |
//
// Job names as they reach a modem's command port: the job file's path (at
// most 51 characters, no blank), or "api " and the path for a job of the
// HTTP/TCP send interface.
//
// Paths: a temporary name (which holds no "-") followed by
//   "-%u-%d-%d"  API id, modem, priority   (API jobs, submitted job files,
//                                           broadcast jobs)
//   "-%d-%d"     modem, priority           (outgoing jobs of web sends)
// Modem 0 means any modem, 1 to 8 a particular one; priority 1 low,
// 2 normal, 3 urgent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-quillon/link/parse_result.h"

namespace smsgw::link {

inline constexpr size_t kJobHeaderSize = 12;
inline constexpr size_t kNumberRecordSize = 50;
inline constexpr size_t kMaxJobPathLength = 51;

struct JobFile {
  int32_t count = 0;  // as stored; encode_job_file writes numbers.size()
  int32_t encoding = 0;
  std::string text;
  std::vector<std::string> numbers;
};

// The 12-byte header: count, encoding, text length.
std::string encode_job_header(uint32_t count, int32_t encoding, uint32_t text_length);

// One 50-byte number record appended to out. False (nothing appended) for
// a number longer than 50 characters.
bool append_number_record(std::string& out, std::string_view number);

// The whole file; fails for a number longer than 50 characters.
Parsed<std::string> encode_job_file(const JobFile& job);

// Refuses a file shorter than its header, a negative or too long text
// length and a last number record cut short.
Parsed<JobFile> parse_job_file(std::string_view bytes);

// The count, encoding and text without the numbers, for a reader that walks
// the number records itself (a modem driver resumes a job at a byte offset).
// Refuses what parse_job_file refuses but a last record cut short.
Parsed<JobFile> parse_job_head(std::string_view bytes);
// Where the number records of a job start.
size_t first_number_offset(const JobFile& head);
// The number record at offset, up to its first zero byte; nothing where no
// whole record is left (a last record cut short is no number).
std::optional<std::string> number_record_at(std::string_view bytes, size_t offset);

// Routing read from a job path. Defaults: id 0, modem 0, priority 2.
struct JobRouting {
  uint32_t api_id = 0;
  int modem = 0;
  int priority = 2;
};

// "%s-%d-%d" and "%s-%u-%d-%d".
std::string build_web_job_path(std::string_view temp_path, int modem, int priority);
std::string build_api_job_path(std::string_view temp_path, uint32_t api_id, int modem,
                               int priority);

// The rule for submitted and queued job files ("-%u-%d-%d"): the last path
// component split at "-"; the second piece is the API id, the third the
// modem, the fourth the priority. A missing or unreadable piece, a modem
// outside 0..8 or a priority outside 1..3 keeps the default.
JobRouting parse_job_routing(std::string_view path);

// A job name as a modem's command port or the LD FIFO carries it.
struct JobName {
  bool api = false;
  std::string path;
  JobRouting routing;  // modem and priority from the path's last two pieces
};

// "api " PATH or PATH. The modem and priority are the last two pieces of
// the path's name ("-%d-%d" and "-%u-%d-%d" alike); the API id is read for
// API jobs only. Refuses an empty path, a blank or a control character in
// the path and a path longer than 51 characters.
Parsed<JobName> parse_job_name(std::string_view text);

// Where the unit makes the job files it hands out: below /tmp/ or
// /var/tmp/, with no ".." in the path. A job name that names anything else
// names no job file: its reader neither reads nor deletes it.
bool is_job_file_path(std::string_view path);

// The text of a job name: "api " + path or the path.
std::string build_job_name(bool api, std::string_view path);

}  // namespace smsgw::link
