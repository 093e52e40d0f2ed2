// The formcgi program as the web server runs it: the body on standard
// input, CONTENT_LENGTH and REMOTE_ADDR in the environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common-quillon/password_hash.h"
#include "web/cgi_common_api.h"
#include "web/tests/temp_root.h"

namespace web {
namespace {

using testing_support::TempRoot;

class FormcgiProgram : public TempRoot {
 protected:
  void SetUp() override {
    TempRoot::SetUp();
    write(kPasswordFile, "admin:" + *smsgw::hash_password("admin") + ":\n");
  }
  // Runs formcgi with the body on stdin; its output and exit status.
  std::pair<std::string, int> run(const std::string& body, const char* content_length) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      if (content_length) ::setenv("CONTENT_LENGTH", content_length, 1);
      else ::unsetenv("CONTENT_LENGTH");
      ::setenv("REMOTE_ADDR", "192.168.1.5", 1);
      std::string program = std::string(SMSGW_BUILD_DIR) + "/bin/formcgi";
      ::execl(program.c_str(), "formcgi", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    (void)!::write(in[1], body.data(), body.size());
    ::close(in[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
};

const std::string kLogin = "userid=0&fileName=index.html&userName=admin&password=admin";

TEST_F(FormcgiProgram, ReadsExactlyContentLengthBytes) {
  // Longer than declared: the rest is not read (here it would spoil the password).
  auto [out, status] = run(kLogin + "xyz&userName=intruder", std::to_string(kLogin.size()).c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("Content-type: text/html\n\n", 0), 0u);
  ASSERT_EQ(read_session_table().size(), 1u);
  EXPECT_EQ(read_session_table()[0].user, "admin");
  EXPECT_EQ(read_session_table()[0].ip, "192.168.1.5");
}

TEST_F(FormcgiProgram, ShortMissingAndBadLengths) {
  struct Case {
    const char* what;
    std::string body;
    const char* length;
  } cases[] = {
      {"body shorter than declared: read to its end", kLogin, "5000"},
      {"no CONTENT_LENGTH: nothing read", kLogin, nullptr},
      {"length that is no number", kLogin, "12abc"},
      {"negative length", kLogin, "-1"},
      {"length beyond every form", kLogin, "99999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [out, status] = run(c.body, c.length);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.rfind("Content-type: text/html\n\n<html><head>", 0), 0u) << out;
  }
  // Only the short body logged in; the others acted on nothing.
  EXPECT_EQ(read_session_table().size(), 1u);
}

}  // namespace
}  // namespace web
