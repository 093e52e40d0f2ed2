// The LD FIFO /var/run/LD_FIFO: the named pipe through which msgcore and the
// modem drivers talk to the job dispatcher. The dispatcher creates it and
// reads it; the others open it for writing only. Every message is one
// write of the text and a newline.
//
//   | Message   | Writer   | Line (without the newline)                        |
//   |-----------|----------|---------------------------------------------------|
//   | free      | modemd   | "free:%d" modem index: SIM ready for the first    |
//   |           |          | time in this process                              |
//   | busy      | modemd,  | "busy:%d" modem index: the modem cannot take jobs |
//   |           | msgcore  |                                                   |
//   | job done  | modemd   | "Msg_Modem:%d:%d:%u" modem index, result, job id  |
//   | job       | msgcore  | a job path; "api " and a path; or                 |
//   |           |          | "ISABROADCASTTRIGGER %d %s" (modem field, path)   |
//   | no jobs   | msgcore  | "NOJOBS 0"                                        |
//
// Results of "Msg_Modem": 1 job file done (or, with job id 4294967295, a
// pause toggle with the SIM ready), 0 job file missing; for direct messages
// the last send result (1, 0 or -1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common-quillon/link/parse_result.h"
#include "common-quillon/unique_fd.h"

namespace smsgw::link {

inline constexpr const char* kLdFifoPath = "/var/run/LD_FIFO";
inline constexpr const char* kBroadcastMark = "ISABROADCASTTRIGGER";
inline constexpr const char* kNoJobs = "NOJOBS 0";
inline constexpr uint32_t kPauseToggleJobId = 4294967295u;

struct LdFree {
  int modem;
};
struct LdBusy {
  int modem;
};
struct LdJobDone {
  int modem;
  int result;
  uint32_t job_id;
};
// A job path, with or without the API mark.
struct LdJob {
  bool api;
  std::string path;
};
// A broadcast job with its modem field (1..8, 0 any modem) as announced.
struct LdBroadcastJob {
  int modem;
  std::string path;
};
struct LdNoJobs {};

using LdMessage = std::variant<LdFree, LdBusy, LdJobDone, LdJob, LdBroadcastJob, LdNoJobs>;

// Texts of the lines, without the newline.
std::string build_ld_free(int modem);
std::string build_ld_busy(int modem);
std::string build_ld_job_done(int modem, int result, uint32_t job_id);
std::string build_ld_job(bool api, std::string_view path);
std::string build_ld_broadcast_job(int modem, std::string_view path);

// One line without its newline. Refuses empty lines, numbers that do not
// read, trailing text after numbers, and anything that is none of the
// messages above (a job path must begin with "/").
Parsed<LdMessage> parse_ld_line(std::string_view line);

// Collects what reads of the FIFO return and hands out whole lines: a
// read may end inside a line or hold several. A line longer than
// kMaxLdLineLength is no message of the link: it is dropped up to its
// newline, so that a writer that never ends a line cannot grow the reader.
inline constexpr size_t kMaxLdLineLength = 1024;

class LdLineReader {
 public:
  void feed(std::string_view bytes);
  // The lines completed so far, newlines removed; keeps a partial one.
  std::vector<std::string> take_lines();

 private:
  std::string pending_;
  bool discarding_ = false;  // inside a line too long to keep
};

// msgcore's side: opens the FIFO for writing, blocking until the dispatcher
// holds it open for reading. On failure writes "\ndebug: <module>:
// initialize_ld_fifo: ****************FIFO opening error\n" to standard
// error and returns an invalid descriptor (the caller goes on without it).
UniqueFd initialize_ld_fifo(std::string_view module);

// The modem driver's open: the same, reporting a failure with
// "debug: <module>: initialize_ld_fifo: FIFO opening error\n".
UniqueFd initialize_ld_fifo_for_driver(std::string_view module);

// msgcore's announcement: text T of 0 < N < 100 bytes, written with "\n" in
// one write. Every text not containing "NOJOBS" is traced to standard error.
// Returns 1, or 0 after "Invalid FIFO descriptor\n", "Invalid buffer length
// sent to LD\n" or "Write FIFO Error\n" on standard error. The writer
// should ignore SIGPIPE so that a vanished dispatcher is a failed write.
int send_to_ld(int fd, std::string_view text, std::string_view module = "msgcore");

// The modem driver's write: refuses an empty text ("debug: <module>:
// send_to_ld_fifo: Zero buffer length"), reports an unopened FIFO
// ("... Invalid FIFO descriptor:%d") and failed writes ("... Write FIFO
// Error"). Returns 1 on success, 0 otherwise.
int send_to_ld_fifo(int fd, std::string_view text, std::string_view module = "modemd");

// The dispatcher's side: creates the FIFO (mode 0666) when it is missing,
// and opens it for reading without blocking, so that writers can open it at
// once. Invalid on failure, errno set.
UniqueFd create_and_open_ld_fifo();

}  // namespace smsgw::link
