// Replays the fixture dialogues against a running modemsim over its
// pseudo-terminal. A fixture line is one of
//   > bytes        written by the host (escaped as on the control socket)
//   < bytes        the exact bytes the modem must write next
//   ! request      a control request, which must answer OK (or, with
//                  "request => answer", that first answer line)
//   = key=value    waits until the status line holds that field
//   # comment
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <thread>

#include "platform/modemsim/control_protocol.h"
#include "platform/modemsim/modemsim_client.h"
#include "platform/modemsim/simulator_process.h"
#include "common-quillon/root_path.h"

namespace fs = std::filesystem;
using namespace smsgw::modemsim;
using namespace std::chrono_literals;

namespace {

constexpr auto kBound = 20s;

struct SmallTimeScale {
  SmallTimeScale() { ::setenv("SMSGW_TIME_SCALE", "0.01", 1); }
};

// A modemsim on a fresh root, at a small time scale.
struct Simulator : SmallTimeScale, SimulatorProcess {
  explicit Simulator(std::vector<std::string> args) : SimulatorProcess(MODEMSIM_BIN, std::move(args)) {}
};

// The host side of a modem device, raw, as the driver sets it up. Input is
// not flushed: what the modem wrote before the port was opened is still
// there to be read, so a test knows exactly where the stream stands.
class HostPort {
 public:
  explicit HostPort(const fs::path& device) {
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~HostPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void write_bytes(const std::string& bytes) {
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until n bytes are buffered or the bound passes; returns them.
  std::string read_bytes(size_t n) {
    auto until = std::chrono::steady_clock::now() + kBound;
    while (buffer_.size() < n && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char chunk[4096];
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got > 0) buffer_.append(chunk, static_cast<size_t>(got));
    }
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, out.size());
    return out;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

template <typename Pred>
bool eventually(Pred pred) {
  auto until = std::chrono::steady_clock::now() + kBound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string unescaped(const std::string& text) {
  auto bytes = unescape_bytes(text);
  EXPECT_TRUE(bytes) << "bad escape in fixture: " << text;
  return bytes.value_or("");
}

void replay(const std::string& name) {
  Simulator sim({"--no-sim", "/dev/ttyMU1a"});
  Client client;
  ASSERT_TRUE(client.wait_ready()) << client.last_error();
  HostPort host(sim.root() / "dev/ttyMU1a");
  ASSERT_TRUE(host.ok());
  // A modem without a SIM says so once it has booted; the fixture takes over
  // from there.
  ASSERT_EQ(host.read_bytes(12), "\r\n+WIND: 0\r\n");
  ASSERT_TRUE(eventually([&] { return client.status_field(0, "state") == "command"; }));
  std::ifstream in(fs::path(MODEMSIM_FIXTURES) / name);
  ASSERT_TRUE(in) << name;
  std::string line;
  size_t written = 0;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    SCOPED_TRACE(name + ":" + std::to_string(number) + ": " + line);
    if (line.size() < 2 || line[0] == '#') continue;
    std::string body = line.substr(2);
    switch (line[0]) {
      case '>': {
        std::string bytes = unescaped(body);
        host.write_bytes(bytes);
        written += bytes.size();
        // The simulator must have read them before any later request acts.
        ASSERT_TRUE(eventually([&] { return client.host_bytes(0).size() >= written; }));
        break;
      }
      case '<': {
        std::string expected = unescaped(body);
        ASSERT_EQ(escape_bytes(host.read_bytes(expected.size())), escape_bytes(expected));
        break;
      }
      case '!': {
        std::string want = "OK";
        if (auto arrow = body.find(" => "); arrow != std::string::npos) {
          want = body.substr(arrow + 4);
          body.resize(arrow);
        }
        auto reply = client.request(body);
        ASSERT_TRUE(reply) << client.last_error();
        ASSERT_EQ(reply->first_line, want);
        break;
      }
      case '=': {
        auto eq = body.find('=');
        std::string key = body.substr(0, eq), value = body.substr(eq + 1);
        ASSERT_TRUE(eventually([&] { return client.status_field(0, key) == value; })) << body;
        break;
      }
      default: FAIL() << "unknown fixture line";
    }
  }
}

class Dialogue : public ::testing::TestWithParam<std::string> {};

TEST_P(Dialogue, ModemAnswersAsRecorded) { replay(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, Dialogue,
                         ::testing::Values("init_and_queries.dialogue", "send_text.dialogue",
                                           "receive.dialogue", "sim_and_power.dialogue",
                                           "profiles_and_faults.dialogue"),
                         [](const auto& info) {
                           std::string n = info.param.substr(0, info.param.find('.'));
                           return n;
                         });

// Reports: what went out, the transcript byte for byte, split answers,
// and a clean end on SIGTERM that removes the links.
TEST(ModemsimProcess, ReportsSplitsAndEndsCleanly) {
  Simulator sim({"--modems", "2", "--control", "/var/run/sim.ctl"});
  Client client("/var/run/sim.ctl");
  ASSERT_TRUE(client.wait_ready()) << client.last_error();
  ASSERT_TRUE(fs::is_symlink(sim.root() / "dev/ttyMU1a"));
  ASSERT_TRUE(fs::is_symlink(sim.root() / "dev/ttyMU1b"));
  HostPort host(sim.root() / "dev/ttyMU1b");
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.read_bytes(24), "\r\n+WIND: 1\r\n\r\n+WIND: 4\r\n") << "boot indications";
  ASSERT_TRUE(client.clear(1));

  auto exchange = [&](const std::string& bytes, const std::string& answer) {
    host.write_bytes(bytes);
    EXPECT_EQ(host.read_bytes(answer.size()), answer);
  };
  exchange("AT+CMGF=1\r", "AT+CMGF=1\r\r\nOK\r\n");
  exchange("AT+CMGS=\"+4917012345\"\r", "AT+CMGS=\"+4917012345\"\r\r\n> ");
  exchange("Hi there\x1A", "Hi there\r\n+CMGS: 1\r\n\r\nOK\r\n");

  ASSERT_TRUE(client.refuse(1, "0170"));
  exchange("AT+CMGS=0170\r", "AT+CMGS=0170\r\r\n> ");
  exchange("no\x1A", "no\r\n+CMS ERROR: 500\r\n");
  auto attempts = client.attempts(1);
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[0].result, "OK");
  EXPECT_EQ(attempts[1].result, "+CMS ERROR: 500");
  EXPECT_EQ(attempts[1].to, "0170");
  EXPECT_EQ(attempts[1].text, "no");

  auto sent = client.sent(1);
  ASSERT_EQ(sent.size(), 1u) << "a refused text is no sent one";
  EXPECT_EQ(sent[0].to, "+4917012345");
  EXPECT_EQ(sent[0].encoding, "7bit");
  EXPECT_EQ(sent[0].cscs, "PCCP437");
  EXPECT_EQ(sent[0].text, "Hi there");
  EXPECT_TRUE(client.sent(0).empty());
  EXPECT_EQ(client.host_bytes(1),
            "AT+CMGF=1\rAT+CMGS=\"+4917012345\"\rHi there\x1A" "AT+CMGS=0170\rno\x1A");
  EXPECT_EQ(client.modem_bytes(1),
            "AT+CMGF=1\r\r\nOK\r\nAT+CMGS=\"+4917012345\"\r\r\n> Hi there\r\n+CMGS: 1\r\n\r\nOK\r\n"
            "AT+CMGS=0170\r\r\n> no\r\n+CMS ERROR: 500\r\n");

  // A second simulator on the same control socket refuses to start.
  {
    int status = -1;
    pid_t second = ::fork();
    if (second == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(MODEMSIM_BIN, MODEMSIM_BIN, "--control", "/var/run/sim.ctl", "/dev/ttyT9", nullptr);
      ::_exit(127);
    }
    ::waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_TRUE(client.ping()) << "the first one still answers";
  }

  auto refused = client.request("fail 9 1");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first_line, "ERROR no such modem");
  ASSERT_TRUE(client.split(1, 4, 0));
  ASSERT_TRUE(client.clear(1));
  host.write_bytes("AT+CSQ\r");
  std::string answer = "AT+CSQ\r\r\n+CSQ: 20,0\r\n\r\nOK\r\n";
  ASSERT_EQ(host.read_bytes(answer.size()), answer);
  auto chunks = client.transcript(1);
  std::string modem;
  for (auto& c : chunks)
    if (!c.from_host) {
      if (modem.size() >= 7) {
        EXPECT_LE(c.bytes.size(), 4u) << "answer piece too large";
      }
      modem += c.bytes;
    }
  EXPECT_EQ(modem, answer);

  EXPECT_EQ(sim.stop(), 0);
  EXPECT_FALSE(fs::is_symlink(sim.root() / "dev/ttyMU1a"));
  EXPECT_FALSE(fs::exists(sim.root() / "var/run/sim.ctl"));
}

}  // namespace
