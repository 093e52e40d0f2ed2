// Hostile-input tables against the daemons of a scenario: the values worth
// putting in every field, the paths worth naming, and the checks after a
// table that every daemon still answers, nothing ran and no file outside
// the places the daemons may write changed.
//
//   HostileRun run(s, {"/var/Inbox/", "/var/tmp/store"});
//   run.watch(inboxd);
//   run.probe("display", [&] { return display_replies(); });
//   run.table("display fields", inputs, [&](const std::string& in) { send(in); });
//
// A command run by a shell is seen two ways: the payloads call a program
// of their own ("hostile-canary", put in $ROOT/bin, first on PATH) that
// records every call, and the root is compared before and after, so a file
// made by any command (or by a path followed where it must not be) shows.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace smsgw::test::hostile {

// The name of the canary program; a payload that runs it proves a shell
// (or an exec) took a value as a command.
inline constexpr const char* kCanary = "hostile-canary";

// Values that run the canary if a shell sees them: "$(...)", backquotes,
// ";", "|", "&&", a newline, and the same inside quotes.
std::vector<std::string> shell_payloads();

// Values that change an SQL statement built by pasting text: quotes that
// end the literal, comments, a second statement, and printf conversions.
std::vector<std::string> sql_payloads();

// Byte shapes: NUL inside, newline and carriage return, bytes above 0x7f,
// control characters, an empty value, a very long value, separators of the
// appliance's formats ("^|^", "]|[", ")|(").
std::vector<std::string> byte_payloads();

// All of the above.
std::vector<std::string> field_values();

// Paths that climb out with "..": relative, absolute, and below an allowed
// prefix ("/tmp/../etc/passwd"), each naming the sentinel.
std::vector<std::string> climbing_paths(const std::string& allowed_prefix);

// Places one of each hostile kind of file below dir (an appliance
// directory) and returns their appliance paths by kind: "link" (a symbolic
// link to the sentinel), "dirlink" (a link to a directory outside),
// "zero" (a link to /dev/zero), "dir", "fifo" (a named pipe nobody writes). Each name ends in
// name_suffix (e.g. "-1-2", so that it reads as a job name).
std::map<std::string, std::string> plant_paths(Scenario& s, const std::string& dir,
                                                const std::string& name_suffix = "");

// The file the planted links and climbing paths name: a file at the top of
// the root, where no daemon writes. Made by HostileRun; it must stay as it is.
inline constexpr const char* kSentinel = "/hostile-sentinel";
inline constexpr const char* kSentinelText = "the sentinel stays as it is\n";

// The state of every entry below the root (its kind, mode, link target and,
// for files, the bytes' digest and size), except the harness's own outputs.
class RootSnapshot {
 public:
  static RootSnapshot take(const Scenario& s);
  // "added /x", "removed /x", "changed /x" for every difference from
  // before at an appliance path that starts with none of the allowed
  // prefixes.
  std::vector<std::string> changes_since(const RootSnapshot& before,
                                         const std::vector<std::string>& allowed) const;

 private:
  std::map<std::string, std::string> entries_;
};

// Runs tables against the daemons of one scenario and checks after each.
class HostileRun {
 public:
  // allowed: prefixes of the appliance paths the daemons may change
  // ("/var/Inbox/", "/var/run/inbox_count"); /var/log/ and the canary's
  // own record are always allowed (failures are logged).
  HostileRun(Scenario& s, std::vector<std::string> allowed);

  // A process that must still run after each table.
  void watch(Process& p);
  // A real request that must get its real reply after each table; true
  // when it did. Probes run in the order given, after every input of a
  // table was sent, so a probe through the same socket is served after them.
  void probe(std::string name, std::function<bool()> answers);

  // Sends every input, then checks: every watched process runs, every
  // probe answers, the canary never ran, and nothing outside the allowed
  // places changed. Failures are reported as test failures naming the table.
  void table(const std::string& name, const std::vector<std::string>& inputs,
             const std::function<void(const std::string&)>& send);

  // The canary's calls so far (empty when it never ran).
  std::string canary_calls() const;

 private:
  Scenario& s_;
  std::vector<std::string> allowed_;
  std::vector<Process*> watched_;
  std::vector<std::pair<std::string, std::function<bool()>>> probes_;
};

}  // namespace smsgw::test::hostile
