// The command line of a daemon that takes no arguments: where its usage
// goes and what it ends with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common-quillon/daemon_arguments.h"

namespace {

// Feeds refuse_arguments() a series of command lines and compares its status and what it prints on
// each stream. Both streams are captured around the call alone and released before the
// expectations run, so failure messages stay out of the captured text. Only the first argument
// decides in these cases: "--help" wins even with "extra" behind it.
struct Case {
  std::vector<std::string> args;   // after the program's name
  std::optional<int> status;       // nothing: the daemon starts
  bool usage_on_stdout;
  bool usage_on_stderr;
};

TEST(DaemonArguments, HelpGoesToStandardOutputAnythingElseIsRefused) {
  const std::vector<Case> cases = {
      {{}, std::nullopt, false, false},
      {{"--help"}, 0, true, false},
      {{"-h"}, 0, true, false},
      {{"--help", "extra"}, 0, true, false},
      {{"extra"}, 2, false, true},
      {{"-help"}, 2, false, true},
      {{""}, 2, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"storesd"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // Pointers are taken only once words is complete, since a growing vector moves its strings.
    for (std::string& w : words) argv.push_back(w.data());
    // As in main(), argv ends with a null pointer that argc doesn't count.
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::optional<int> status =
        smsgw::refuse_arguments(static_cast<int>(words.size()), argv.data(), "usage: storesd\n");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(status, c.status) << what;
    EXPECT_EQ(out, c.usage_on_stdout ? "usage: storesd\n" : "") << what;
    EXPECT_EQ(err, c.usage_on_stderr ? "usage: storesd\n" : "") << what;
  }
}

}  // namespace
