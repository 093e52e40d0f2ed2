// The AT dialogue against a scripted modem: initialisation, commands,
// SIM indications, init strings, sending one message, receiving and the
// sweep of stored messages.
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "common-quillon/time_scale.h"
#include "modemd/job_queue.h"
#include "modemd/tests/scripted_modem.h"

namespace modemd::test {
namespace {

// Drives a Modem against a scripted device end and compares both sides of the talk: the lines that
// reached the port, and what the counters, logs and peers hold afterwards. The fixture's port_
// answers a line through a replaceable responder and records it, while push() sends bytes nobody
// asked for; peers_ collects the datagrams for msgcore and the spool writes. A typical test makes
// a ready modem, sets a responder, calls one Modem method and compares. Where the device itself
// has to break or stall, a pty, socket pair or pipe takes the scripted port's place.
const std::vector<std::string> kInitList = {
    "ATE0",      "AT+CMEE=1", "AT+CMGF=1", "AT+CSDH=1",
    "AT+WUSS=1", "AT+CSMS=0", "AT+WIND=9", "AT+CNMI=2,2,0,0,0",
};

// A responder that fails the named commands the given number of times.
ScriptedModem::Responder failing(std::map<std::string, int> failures) {
  // The counts sit behind a shared pointer because a responder is a copyable function object:
  // copies go on counting down together, and the lambda can change them without being mutable.
  auto left = std::make_shared<std::map<std::string, int>>(std::move(failures));
  return [left](const std::string& line) {
    auto it = left->find(line);
    // With a count of 2, the first two sendings get ERROR and the third falls through to the
    // default answer.
    if (it != left->end() && it->second > 0) {
      --it->second;
      return std::string("\r\nERROR\r\n");
    }
    return ScriptedModem::default_answer(line);
  };
}

TEST_F(ModemdDialogue, InitModemCountsFailuresOverTheWholeList) {
  make_ready_modem();
  // Two failures stay below the limit, so the list goes on after the third sending of the same
  // command.
  port_.set_responder(failing({{"AT+CSMS=0", 2}}));
  EXPECT_EQ(modem_->init_modem(), 1);
  std::vector<std::string> expected = kInitList;
  // Position 5 is AT+CSMS=0 itself; two more in front of it make three in a row, with the rest of
  // the list unchanged.
  expected.insert(expected.begin() + 5, {"AT+CSMS=0", "AT+CSMS=0"});
  EXPECT_EQ(port_.commands(), expected);

  // The fixture is rebuilt by hand, so that the second half starts with a new modem and without
  // the commands recorded so far.
  ModemdDialogue::TearDown();
  ModemdDialogue::SetUp();
  make_ready_modem();
  // The failures add up across commands: 2 for AT+CSMS=0 and 1 for AT+CNMI make 3. Counted for
  // each command alone, neither would reach the limit and the result would be 1.
  port_.set_responder(failing({{"AT+CSMS=0", 2}, {"AT+CNMI=2,2,0,0,0", 1}}));
  EXPECT_EQ(modem_->init_modem(), -1) << "the third failure anywhere in the list ends it";
}

TEST_F(ModemdDialogue, AnswerWithOkAndMessageCompletesAndDelivers) {
  make_ready_modem();
  port_.set_responder([](const std::string& line) {
    if (line == "AT+CSCS=\"GSM\"")
      return std::string(
          "\r\n+CMT: \"+4917012345\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+4917\",145,2\r\n"
          "Hi\r\n\r\nOK\r\n");
    return ScriptedModem::default_answer(line);
  });
  modem_->issue_command_to_modem("AT+CSCS=\"GSM\"");
  EXPECT_EQ(port_.commands().size(), 1u) << "OK ends the command at the first attempt";
  ASSERT_EQ(peers_.msgcore.size(), 1u);
  // The time stamp is split at its comma into date and time, and the zone "+08" is left out. The
  // field after the text is 0 for a message whose header carries data coding 0.
  EXPECT_EQ(peers_.msgcore[0],
            std::string("SMSG\x03^|^+4917012345^|^07/10/25^|^14:30:12^|^Hi^|^0^|^"));
  EXPECT_EQ(modem_->counters.received, 1);
  std::vector<std::string> recv = log_lines("recvlog");
  ASSERT_EQ(recv.size(), 1u);
  EXPECT_EQ(recv[0], "recvlog: [RECV FROM] : +4917012345 : [MSG] : Hi");
}

TEST_F(ModemdDialogue, CommandGivesUpAfterThreeAttempts) {
  make_ready_modem();
  port_.set_responder([](const std::string&) { return std::string("\r\nERROR\r\n"); });
  modem_->issue_command_to_modem("AT+CSMP=1,167,0,0");
  EXPECT_EQ(port_.commands().size(), 3u);
  // The port has to be released on the failing way out as well, not just after an OK.
  EXPECT_FALSE(modem_->port_use.busy);
}

TEST_F(ModemdDialogue, MessageSplitOverReadsIsJoined) {
  make_ready_modem();
  // The header announces 5 characters, but the first piece stops after 3 and has no line end. The
  // read has to wait for the "lo" that follows 20 ms later instead of delivering "hel".
  port_.push("+CMT: \"+4917012345\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+49\",145,5\r\nhel");
  std::thread later([this] {
    usleep(20000);
    port_.push("lo\r\n");
  });
  modem_->receive_new_sms();
  later.join();
  ASSERT_EQ(peers_.msgcore.size(), 1u);
  EXPECT_EQ(peers_.msgcore[0], "SMSG\x03^|^+4917012345^|^07/10/25^|^14:30:12^|^hello^|^0^|^");
}

TEST_F(ModemdDialogue, ModemGoneInTheMiddleOfAMessageEndsTheRead) {
  make_ready_modem();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  smsgw::UniqueFd host(slave);
  termios raw{};
  tcgetattr(slave, &raw);
  // Raw mode is needed for the comparison at the end: in its default mode the terminal would turn
  // "\r" into "\n" and hold back the unfinished line "hel" until a line end came, so the cut
  // message could not arrive as written.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  modem_->port.use(slave);
  std::string cut = "+CMT: \"+4917012345\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+49\",145,5\r\nhel";
  ASSERT_EQ(write(master, cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
  // Once the first piece is read the device hangs up: readable for ever,
  // every read fails.
  std::thread gone([master] {
    usleep(50000);
    close(master);
  });
  alarm(20);  // a read that never ends kills the test
  std::string chunk = modem_->read_unsolicited();
  alarm(0);
  gone.join();
  // The hang-up ends the wait, yet the bytes read before it are handed back unchanged.
  EXPECT_EQ(chunk, cut);
  // The port was lent a descriptor that belongs to this test, while modem_ lives on until the
  // fixture is torn down. It has to let go of the number before the descriptor is closed.
  modem_->port.forget();
}

// A port whose other end stopped writing is readable for ever and every
// read gets no byte: that is a hang-up, not a quiet modem to wait for.
TEST_F(ModemdDialogue, PortThatReadsNothingWhileReadableIsAHangUp) {
  make_ready_modem();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  smsgw::UniqueFd host(pair[0]), device(pair[1]);
  // Shutting one direction makes the host's reads return 0 at once while its writes still succeed,
  // so the send gets past the command and meets the hang-up while waiting for the prompt.
  ASSERT_EQ(shutdown(pair[1], SHUT_WR), 0);  // commands still go out
  modem_->port.use(pair[0]);
  std::string number = "5551234";
  alarm(20);  // a send that waits for ever kills the test
  int sent = modem_->sendsms(number, "hello");
  alarm(0);
  EXPECT_EQ(sent, 0);
  EXPECT_TRUE(modem_->port.hung_up());
  modem_->port.forget();
}

// Atomic because the handler runs on the writing thread while the device thread watches the count.
std::atomic<int> g_interruptions{0};
void count_interruption(int) { ++g_interruptions; }

// True once thread tid sits in a write() system call.
bool blocked_in_write(pid_t tid) {
  // The kernel's file starts with the number of the system call a blocked thread sits in. For a
  // running thread it holds the word "running", which does not parse as a number, so the answer is
  // false.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return static_cast<bool>(in >> number) && number == SYS_write;
}

// The driver's signals cut system calls short (no restart). A signal that
// comes while a command waits to go out (the device is slow to take it) must
// not lose the command: the write goes on after the signal is served.
TEST(ModemdSerialPort, SignalDuringAWriteLosesNoByte) {
  struct sigaction sa {}, old {};
  // sa_flags stays 0, without SA_RESTART, so a blocked write that has moved no byte returns with
  // EINTR instead of being resumed by the kernel.
  sa.sa_handler = count_interruption;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  smsgw::UniqueFd device(pipe_fds[0]);
  // The device's buffer is full: the next write waits until it is read.
  ASSERT_EQ(fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK), 0);
  size_t filled = 0;
  // A non-blocking pipe write of at most PIPE_BUF bytes, 4096 on Linux, goes in whole or not at
  // all, so a success adds exactly one block to the count. The single bytes afterwards take up
  // what room is left.
  for (char block[4096] = {}; write(pipe_fds[1], block, sizeof block) > 0;) filled += sizeof block;
  for (char byte = 0; write(pipe_fds[1], &byte, 1) == 1;) ++filled;
  // Back to blocking mode: otherwise the port's write would fail at once with EAGAIN and there
  // would be no wait for the signal to interrupt.
  ASSERT_EQ(fcntl(pipe_fds[1], F_SETFL, 0), 0);

  int served = 0;
  SerialPort port([&served] { ++served; });
  port.use(pipe_fds[1]);
  std::atomic<pid_t> writer{0};
  // Taken here, on the thread that will write, because inside the device thread the same call
  // would name that thread instead.
  pthread_t writer_thread = pthread_self();
  g_interruptions = 0;
  std::string received;
  std::thread device_side([&] {
    while (writer == 0 || !blocked_in_write(writer)) std::this_thread::yield();
    // The signal is aimed at the writing thread. One sent to the whole process might be handled on
    // the device thread and leave the write undisturbed.
    pthread_kill(writer_thread, SIGUSR2);
    while (g_interruptions == 0) std::this_thread::yield();
    char buf[4096];
    // Draining begins after the handler has run; room made earlier could let the write finish
    // before the signal cut it. The loop ends when read returns 0, which happens once the writing
    // end is closed.
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) received.append(buf, n);
  });
  // The thread id is published after the device thread has started, which is why that thread first
  // waits for a value other than 0.
  writer = static_cast<pid_t>(syscall(SYS_gettid));
  bool written = port.write_line("AT+CMGS=508045");
  ::close(pipe_fds[1]);
  port.forget();
  device_side.join();
  sigaction(SIGUSR2, &old, nullptr);

  EXPECT_TRUE(written);
  EXPECT_EQ(served, 1) << "the signal is served as in the waits";
  // "AT+CMGS=508045" has 14 characters and the line end 2, so exactly 16 bytes follow the filling:
  // none lost and none sent again after the interruption.
  ASSERT_EQ(received.size(), filled + 16);
  EXPECT_EQ(received.substr(filled), "AT+CMGS=508045\r\n");
}

TEST_F(ModemdDialogue, SimIndications) {
  // The device name ending in "d" is the one announced as number 3 in "free:3" below.
  modem_ = std::make_unique<Modem>("/dev/ttyMU1d", peers_);
  char state = '0';
  modem_->sim.state_byte = &state;
  modem_->check_sim_status("\r\n+WIND: 1\r\n\r\n+WIND: 4\r\n");
  EXPECT_TRUE(modem_->sim.ready);
  EXPECT_EQ(modem_->sim.status, "Enabled");
  EXPECT_EQ(state, '1');
  modem_->check_sim_status("\r\n+WIND: 4\r\n");
  EXPECT_EQ(peers_.ld, std::vector<std::string>{"free:3"}) << "free is announced once";
  // Losing the SIM has to undo all three marks: the ready flag, the status text and the byte
  // behind state_byte, which goes back from '1' to '0'.
  modem_->check_sim_status("\r\n+WIND: 0\r\n");
  EXPECT_FALSE(modem_->sim.ready);
  EXPECT_EQ(modem_->sim.status, "Disabled - No SIM");
  EXPECT_EQ(state, '0');
}

TEST_F(ModemdDialogue, InitStringsSetTheModemCharacterSet) {
  struct Case {
    std::string file;
    int charset;
  } cases[] = {
      {"initstring1=AT\ninitstringy=AT+CSCS=\"HEX\"\ninitstring2=ATS0=0\n", 2},
      {"initstring1=AT\ninitstringy=AT+CSCS=\"HEX\"", 0},
      {"initstringx=AT+CSCS=\"GSM\"\r\n", 0},
      {"initstringx=AT+CSCS=\"GSM\"\n", 1},
  };
  // HEX sets 2 and GSM sets 1, but the value counts just when a bare newline follows it. The same
  // string at the end of the file without a newline, or with "\r\n", leaves the character set at
  // 0.
  for (const Case& c : cases) {
    make_ready_modem();
    write_file("/var/config/mdm3_initstrings", c.file);
    modem_->initstring();
    EXPECT_EQ(modem_->charsets.own, c.charset) << c.file;
  }
  std::vector<std::string> sent = port_.commands();
  // The commands of all cases pile up in one record. Its first entry is the "AT" of the first
  // case's initstring1, so the second is that case's initstringy.
  EXPECT_EQ(sent[1], "AT+CSCS=\"HEX\"") << "the value goes to the modem without its line end";
}

TEST_F(ModemdDialogue, SendOneMessage) {
  make_ready_modem();
  // 95 is the character code of "_", which takes the place of "+" in the text: "a+b" goes out as
  // "a_b". The plus that leads the number stays.
  write_file("/var/config/mung.conf", "mung_outgoing_sms_plus=95\n");
  std::string number = "+49 (170) 123-45";
  EXPECT_EQ(modem_->sendsms(number, "a+b \xE9"), 1);
  // Blanks, brackets and the hyphen are dropped from the number before it is sent. The text leaves
  // in the serial line's code page, so e acute changes from 0xE9 to 0x82.
  EXPECT_EQ(port_.lines(), (std::vector<std::string>{"AT+CMGS=+4917012345", "TEXT:a_b \x82"}));
  EXPECT_EQ(modem_->counters.sent, 1);
  EXPECT_EQ(modem_->counters.smsCount, 1);
  std::vector<std::string> sentlog = log_lines("sentlog");
  ASSERT_EQ(sentlog.size(), 1u);
  // The log line holds the text after the plus was replaced but before the code-page conversion:
  // "_" is there, and e acute is still 0xE9.
  EXPECT_EQ(sentlog[0], "sentlog: [SENT TO] : +4917012345 : [MSG] : a_b \xE9");
  std::vector<std::string> live = log_lines("livelog");
  EXPECT_EQ(live.front(), "livelog: [SEND] : AT+CMGS=+4917012345");
}

TEST_F(ModemdDialogue, MessageArrivingWithThePromptIsDelivered) {
  make_ready_modem();
  port_.set_responder([](const std::string& line) {
    // Message and prompt arrive as one piece. The send has to deliver the message and still find
    // the prompt behind it; missing the prompt would stall the send, and dropping the rest would
    // lose the message.
    if (line.rfind("AT+CMGS=", 0) == 0)
      return std::string(
          "\r\n+CMT: \"+4917\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+49\",145,2\r\nyo\r\n\r\n> ");
    return ScriptedModem::default_answer(line);
  });
  std::string number = "5551234";
  EXPECT_EQ(modem_->sendsms(number, "hello"), 1);
  ASSERT_EQ(peers_.msgcore.size(), 1u);
  EXPECT_EQ(peers_.msgcore[0], "SMSG\x03^|^+4917^|^07/10/25^|^14:30:12^|^yo^|^0^|^");
}

TEST_F(ModemdDialogue, MessageArrivingOnItsOwnBeforeTheAnswerIsNoFailedAttempt) {
  // An incoming message comes alone, and the answer it came before follows
  // a moment later: before the prompt, and before the result.
  const std::string incoming =
      "\r\n+CMT: \"+4917\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+49\",145,2\r\nyo\r\n";
  for (const char* late : {"\r\n> ", "\r\n+CMGS: 7\r\n\r\nOK\r\n"}) {
    SCOPED_TRACE(late);
    make_ready_modem();
    port_.clear();
    peers_.msgcore.clear();
    std::vector<std::thread> later;
    port_.set_responder([&](const std::string& line) {
      std::string answer = ScriptedModem::default_answer(line);
      // The strings in the loop must equal the default answers to the character, since this
      // comparison picks the one answer to hold back. The other step of the send is answered at
      // once.
      if (answer != late) return answer;
      // The answer is captured by value: the responder returns long before the 300 ms are over,
      // and its local string is gone by then.
      later.emplace_back([this, answer] {
        usleep(300000);
        if (answer.find('>') != std::string::npos) port_.push_prompt(answer);
        else port_.push(answer);
      });
      return incoming;
    });
    std::string number = "5551234";
    EXPECT_EQ(modem_->sendsms(number, "hi"), 1);
    // A std::thread that is destroyed while still joinable ends the process, so the helpers are
    // joined before the vector goes out of scope.
    for (std::thread& t : later) t.join();
    EXPECT_EQ(port_.lines(), (std::vector<std::string>{"AT+CMGS=5551234", "TEXT:hi"}))
        << "sent once";
    EXPECT_EQ(peers_.msgcore.size(), 1u);
    // The responder refers to this round's locals, which end with the loop body, so it is replaced
    // before they do.
    port_.set_responder(ScriptedModem::default_answer);
  }
}

TEST_F(ModemdDialogue, NumbersRefusedBeforeAnyTraffic) {
  make_ready_modem();
  // The limit is inclusive: the number with 10 digits is sent, the one with 11 is refused. Nothing
  // is left of "abcdef" to dial, so it is refused as well.
  modem_->max_digits = 10;
  struct Case {
    std::string number;
    int result;
  } cases[] = {{"+12345678901", 0}, {"abcdef", 0}, {"1234567890", 1}};
  for (const Case& c : cases) {
    std::string number = c.number;
    EXPECT_EQ(modem_->sendsms(number, "x"), c.result) << c.number;
  }
  EXPECT_EQ(port_.commands(), std::vector<std::string>{"AT+CMGS=1234567890"});
  std::vector<std::string> fail = log_lines("faillog");
  ASSERT_EQ(fail.size(), 1u) << "letters only are refused without a line";
  EXPECT_EQ(fail[0],
            "faillog: [FAILED TO] : +12345678901 : [MSG] : International messaging is disabled, "
            "message cannot be sent.");
}

TEST_F(ModemdDialogue, RefusedThreeTimesFailsAndResets) {
  make_ready_modem();
  port_.set_responder([](const std::string& line) {
    // The error comes after the text, so an attempt passes through command, prompt and text before
    // it fails, and the next one starts again from the command.
    if (line.rfind("TEXT:", 0) == 0) return std::string("\r\n+CMS ERROR: 500\r\n");
    return ScriptedModem::default_answer(line);
  });
  std::string number = "5551234";
  EXPECT_EQ(modem_->sendsms(number, "hello"), 0);
  std::vector<std::string> lines = port_.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "TEXT:hello"), 3);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CFUN=0"), 1) << "one reset after the third";
  // The counter and the log count messages, not attempts: three refusals make one failure.
  EXPECT_EQ(modem_->counters.failed, 1);
  std::vector<std::string> fail = log_lines("faillog");
  ASSERT_EQ(fail.size(), 1u);
  EXPECT_EQ(fail[0], "faillog: [FAILED TO] : 5551234 : [MSG] : hello");
}

TEST_F(ModemdDialogue, SimLostDuringSendReturnsMinusOne) {
  make_ready_modem();
  port_.set_responder([](const std::string& line) {
    if (line.rfind("AT+CMGS", 0) == 0) return std::string("\r\n+WIND: 0\r\n");
    return ScriptedModem::default_answer(line);
  });
  std::string number = "5551234";
  // A lost SIM is told apart from a failed message: the result is -1 instead of 0, and the number
  // gets no failure line.
  EXPECT_EQ(modem_->sendsms(number, "hello"), -1);
  EXPECT_TRUE(log_lines("faillog").empty());
}

// Reads from the device end until the host's command line has come.
void read_command_line(int device) {
  // Reading byte by byte stops exactly at the line end and leaves later bytes in the socket. The
  // loop also ends when read returns no byte, so a host that has gone does not hold up the device
  // thread.
  std::string got;
  char c;
  while (got.find("\r\n") == std::string::npos && read(device, &c, 1) == 1) got.push_back(c);
}

// A fatal ASSERT returns from the function it stands in and so needs one that returns void. It
// ends this helper but not its caller.
void write_all_to(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Every way a send can end unsent leaves the number's failure line and is
// counted: the port refusing the command or the text, the answer to either
// being unreadable (the device gone), and three attempts that all time out.
TEST_F(ModemdDialogue, EverySendFailureIsLoggedAndCounted) {
  // The driver ignores SIGPIPE, so a device that stopped reading fails the
  // write with EPIPE instead of ending the process.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);

  // Device ends on a socket pair: `before` runs on the device end before
  // the send, `during` on a thread of its own while the host sends.
  struct SocketCase {
    const char* name;
    std::function<void(int device)> before, during;
  } socket_cases[] = {
      {"the command cannot be written", [](int d) { shutdown(d, SHUT_RD); }, nullptr},
      {"the text cannot be written", nullptr,
       [](int d) {
         // Waiting for the command first makes sure that its write has succeeded, so the failure
         // falls on the text and not on the command.
         read_command_line(d);
         shutdown(d, SHUT_RD);  // before the prompt: the text write finds it shut
         write_all_to(d, "\r\n> ");
       }},
      {"the answer to the command cannot be read", [](int d) { shutdown(d, SHUT_WR); }, nullptr},
      {"the answer to the text cannot be read", nullptr,
       [](int d) {
         read_command_line(d);
         write_all_to(d, "\r\n> ");
         // Shut after the prompt has gone out: the host still reads the prompt and can write the
         // text, and then finds end of file where the result should be.
         shutdown(d, SHUT_WR);
       }},
  };
  // Scripted modems that never answer: every 60 s wait runs out. A modem
  // count the reset does not know makes each reset one command, so that
  // only the three timeouts take time.
  struct SilentCase {
    const char* name;
    ScriptedModem::Responder responder;
    int commands;  // how often the command goes out, -1 where load may vary it
  } silent_cases[] = {
      {"no answer to the command, three times", [](const std::string&) { return std::string(); },
       3},
      {"no answer to the text, three times",
       [](const std::string& line) {
         return line.rfind("AT+CMGS=", 0) == 0 ? std::string("\r\n> ") : std::string();
       },
       -1},
  };

  // The outcome must be the same whichever step failed. The log is compared as a whole, so a line
  // for each attempt instead of one for the message would fail here.
  auto check = [this](const char* name, int result) {
    SCOPED_TRACE(name);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log_lines("faillog"),
              std::vector<std::string>{"faillog: [FAILED TO] : 5551234 : [MSG] : hello"});
    EXPECT_EQ(modem_->counters.failed, 1);
    EXPECT_EQ(modem_->counters.sent, 0);
    EXPECT_EQ(modem_->counters.smsCount, 0);
    EXPECT_FALSE(modem_->port_use.busy);
  };

  for (const SocketCase& c : socket_cases) {
    // The log and the counters have to start empty for each case, because check() expects exactly
    // one failure line and a count of 1.
    ModemdDialogue::TearDown();
    ModemdDialogue::SetUp();
    make_ready_modem();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    smsgw::UniqueFd host(pair[0]), device(pair[1]);
    modem_->port.use(pair[0]);
    modem_->modem_count = 2;  // a reset on a broken port is one command
    if (c.before) c.before(pair[1]);
    // An empty std::function throws when it is called, and an exception leaving a thread ends the
    // process, so a case without a "during" step gets a function that does nothing.
    std::thread device_side(c.during ? c.during : [](int) {}, pair[1]);
    std::string number = "5551234";
    alarm(20);  // a send that waits for ever kills the test
    int result = modem_->sendsms(number, "hello");
    alarm(0);
    device_side.join();
    check(c.name, result);
    modem_->port.forget();
  }

  for (const SilentCase& c : silent_cases) {
    ModemdDialogue::TearDown();
    ModemdDialogue::SetUp();
    // At this scale a wait of 60 s takes 0.6 s, so three timeouts need about 1.8 s. The
    // environment alone is not enough: the reload makes the new value take effect.
    setenv("SMSGW_TIME_SCALE", "0.01", 1);
    smsgw::reload_time_scale_for_tests();
    make_ready_modem();
    modem_->modem_count = 2;
    port_.set_responder(c.responder);
    std::string number = "5551234";
    check(c.name, modem_->sendsms(number, "hello"));
    if (c.commands >= 0) {
      std::vector<std::string> commands = port_.commands();
      EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CMGS=5551234"), c.commands)
          << c.name;
    }
  }
  // Environment and time scale belong to the whole process and would otherwise carry over into the
  // tests that run after this one.
  setenv("SMSGW_TIME_SCALE", "0.05", 1);  // the fixture's scale
  smsgw::reload_time_scale_for_tests();
  sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(ModemdDialogue, ReceivedTexts) {
  make_ready_modem();
  write_file("/var/config/mung.conf", "mung_incoming_sms_plus=35\n");
  const std::string head = "+CMT: \"+4917012345\",,\"07/10/25,14:30:12+08\",145,4,0,";
  // Both messages come in one piece and have to be delivered separately. "a+b" has data coding 0
  // and is reported with 0; the second has data coding 8, keeps its hex digits as text and is
  // reported with 2. The replacement 35 is the code of "#".
  port_.push(head + "0,\"+4917\",145,3\r\na+b\r\n" + head + "8,\"+4917\",145,8\r\n00480069\r\n");
  modem_->receive_new_sms();
  ASSERT_EQ(peers_.msgcore.size(), 2u);
  EXPECT_EQ(peers_.msgcore[0], "SMSG\x03^|^+4917012345^|^07/10/25^|^14:30:12^|^a#b^|^0^|^");
  EXPECT_EQ(peers_.msgcore[1], "SMSG\x03^|^+4917012345^|^07/10/25^|^14:30:12^|^00480069^|^2^|^");
  EXPECT_EQ(modem_->counters.received, 2);

  modem_->sendback(
      "+CMGR: \"REC UNREAD\",\"+4917\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+49\",145,3\r\n"
      "a+b\r\n\r\nOK\r\n");
  EXPECT_EQ(peers_.msgcore.back(), "SMSG\x03^|^+4917^|^07/10/25^|^14:30:12^|^a+b^|^0^|^")
      << "no incoming + replacement for stored messages";

  // 2 is the value that the init string AT+CSCS="HEX" sets. Texts then arrive as hex digits and
  // are decoded before delivery: 48 65 6C 6C 6F becomes "Hello". The length 5 in the header counts
  // characters, not the 10 digits.
  modem_->charsets.active = 2;
  modem_->charsets.own = 2;
  port_.push(head + "0,\"+4917\",145,5\r\n48656C6C6F\r\n");
  modem_->receive_new_sms();
  EXPECT_EQ(peers_.msgcore.back(), "SMSG\x03^|^+4917012345^|^07/10/25^|^14:30:12^|^Hello^|^0^|^");
}

TEST_F(ModemdDialogue, SweepReadsEveryListedMessage) {
  make_ready_modem();
  port_.set_responder([](const std::string& line) {
    if (line == "AT+CMGL=\"REC UNREAD\"")
      return std::string(
          "\r\n+CMGL: 1,\"REC UNREAD\",\"+491\",,\"07/10/25,14:30:12+08\"\r\na\r\n"
          "+CMGL: 4,\"REC UNREAD\",\"+494\",,\"07/10/25,14:30:12+08\"\r\nb\r\n"
          "+CMGL: 7,\"REC UNREAD\",\"+497\",,\"07/10/25,14:30:12+08\"\r\nc\r\n\r\nOK\r\n");
    // The index follows the 8 characters of "AT+CMGR=" and becomes part of the sender, so index 4
    // answers as "+494" and shows which message was read.
    if (line.rfind("AT+CMGR=", 0) == 0)
      return "\r\n+CMGR: \"REC UNREAD\",\"+49" + line.substr(8) +
             "\",,\"07/10/25,14:30:12+08\",145,4,0,0,\"+49\",145,1\r\nx\r\n\r\nOK\r\n";
    return ScriptedModem::default_answer(line);
  });
  modem_->process_rec_unread();
  // The indexes have gaps, so they must come from the listing and not from counting. A message is
  // deleted right after it was read; the delete with flag 4, which clears the store, waits until
  // the whole list is through, and AT+CNMI comes last.
  EXPECT_EQ(port_.commands(),
            (std::vector<std::string>{"AT+CMGL=\"REC UNREAD\"", "AT+CMGR=1", "AT+CMGD=1",
                                      "AT+CMGR=4", "AT+CMGD=4", "AT+CMGR=7", "AT+CMGD=7",
                                      "AT+CMGD=1,4", "AT+CNMI=2,2,0,0,0"}));
  ASSERT_EQ(peers_.msgcore.size(), 3u);
  // The text is the "x" of the single read, not the "b" the listing showed for index 4.
  EXPECT_EQ(peers_.msgcore[1], "SMSG\x03^|^+494^|^07/10/25^|^14:30:12^|^x^|^0^|^");
  EXPECT_EQ(modem_->counters.received, 3);
  EXPECT_FALSE(modem_->port_use.busy);
}

TEST_F(ModemdDialogue, FailedReadKeepsTheStoreAndIsLogged) {
  make_ready_modem();
  port_.set_responder([](const std::string& line) {
    if (line == "AT+CMGL=\"REC UNREAD\"")
      return std::string("\r\n+CMGL: 3,\"REC UNREAD\",\"+49\",,\"07/10/25,14:30:12+08\"\r\na\r\n\r\nOK\r\n");
    if (line == "AT+CMGR=3") return std::string("\r\n+CMS ERROR: 321\r\n");
    return ScriptedModem::default_answer(line);
  });
  modem_->process_rec_unread();
  // AT+CNMI still goes out after the failed read; what is left out is the delete of message 3 and
  // the one that clears the store.
  EXPECT_EQ(port_.commands(), (std::vector<std::string>{"AT+CMGL=\"REC UNREAD\"", "AT+CMGR=3",
                                                        "AT+CNMI=2,2,0,0,0"}))
      << "nothing is deleted while a listed message could not be read";
  std::vector<std::string> fail = log_lines("faillog");
  ASSERT_EQ(fail.size(), 1u);
  EXPECT_EQ(fail[0], "faillog: [FAILED TO] : AT+CMGR=3 : [MSG] : AT+CMGR=<index> failed");
}

// A stored message is deleted from the SIM only once it is in the spool of
// received messages or, failing that, its datagram went to msgcore; the
// spool is written before the datagram goes out.
TEST_F(ModemdDialogue, StoredMessageLeavesTheSimOnlyOnceItIsKeptSomewhere) {
  make_ready_modem();
  auto modem = [](const std::string& line) {
    if (line == "AT+CMGR=5")
      return std::string("\r\n+CMGR: \"REC UNREAD\",\"+495\",,\"07/10/25,14:30:12+08\",145,4,0,0,"
                         "\"+49\",145,1\r\nx\r\n\r\nOK\r\n");
    return ScriptedModem::default_answer(line);
  };
  const std::string datagram = "SMSG\x03^|^+495^|^07/10/25^|^14:30:12^|^x^|^0^|^";
  struct Case {
    bool spool_works, msgcore_up, deleted;
  } cases[] = {{true, true, true}, {true, false, true}, {false, true, true}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spool " << c.spool_works << ", msgcore " << c.msgcore_up);
    peers_.spool_works = c.spool_works;
    peers_.msgcore_up = c.msgcore_up;
    peers_.spooled.clear();
    peers_.msgcore.clear();
    peers_.calls.clear();
    port_.clear();
    port_.set_responder(modem);
    // The result follows the table: deletion needs the spool or msgcore to have taken the message,
    // and with both down it stays on the SIM.
    EXPECT_EQ(modem_->readmsg(5), c.deleted);
    std::vector<std::string> commands = port_.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+CMGD=5"), c.deleted ? 1 : 0);
    EXPECT_EQ(peers_.spooled, c.spool_works ? std::vector<std::string>{datagram} : std::vector<std::string>{});
    // The datagram is expected even with msgcore down, since the peer records the attempt. Both
    // ways are tried in all four cases, whatever the spool's result.
    EXPECT_EQ(peers_.msgcore, std::vector<std::string>{datagram});
    EXPECT_EQ(peers_.calls, (std::vector<std::string>{"spool", "msgcore"}));
  }
}

TEST_F(ModemdDialogue, OverlongListingWithoutMessagesAsksForNoFurtherSweep) {
  make_ready_modem();
  port_.set_responder([](const std::string& line) {
    // 12000 bytes without a single "+CMGL:" header: a long answer alone must not count as a sign
    // that more messages are waiting.
    if (line == "AT+CMGL=\"REC UNREAD\"") return "\r\n" + std::string(12000, 'z') + "\r\nOK\r\n";
    return ScriptedModem::default_answer(line);
  });
  modem_->process_rec_unread();
  EXPECT_FALSE(modem_->port_use.sweep_deferred) << "a sweep that read nothing would repeat for ever";
}

TEST_F(ModemdDialogue, ListingThatNeverEndsIsGivenUp) {
  make_ready_modem();
  // Flags between the threads: chatter starts the stream once the listing was asked for, stop asks
  // it to end, and stopped tells the draining loop that it has.
  std::atomic<bool> chatter{false}, stop{false}, stopped{false};
  port_.set_responder([&](const std::string& line) {
    if (line != "AT+CMGL=\"REC UNREAD\"") return ScriptedModem::default_answer(line);
    chatter = true;
    return std::string("\r\n");
  });
  std::thread stream([&] {
    while (!stop) {
      if (chatter) port_.push(std::string(512, 'z'));
      usleep(5000);
    }
    stopped = true;
  });
  alarm(60);  // a sweep that never ends kills the test
  modem_->process_rec_unread();
  alarm(0);
  stop = true;
  char drain[4096];
  while (!stopped) (void)!read(port_.host_fd(), drain, sizeof drain);  // unblocks the stream
  stream.join();
  EXPECT_FALSE(modem_->port_use.busy);
}

TEST_F(ModemdDialogue, SignalStrength) {
  make_ready_modem();
  modem_->read_signal_strength();
  EXPECT_EQ(modem_->sim.signal, "20");
  modem_->sim.signal_command = "ATCSQ";
  // The answer carries 9, so a match would show up as a changed value; the 20 from the first query
  // staying in place proves there was none.
  port_.set_responder([](const std::string&) { return std::string("\r\n+CSQ: 9,0\r\n\r\nOK\r\n"); });
  modem_->read_signal_strength();
  EXPECT_EQ(modem_->sim.signal, "20") << "a command without + never matches";
}

TEST_F(ModemdDialogue, SerialDeviceChecks) {
  struct Case {
    const char* device;
    bool make_file;
    const char* message;
  } cases[] = {
      {"", false, "Serial device name not specified"},
      {"/dev/ttyMU1c", false, "Serial device does not exists"},
      {"/dev/ttyMU1b", true, "Serial device type 0x81a4, is wrong"},
  };
  for (const Case& c : cases) {
    // 0x81a4 is the mode of a regular file, 0x8000, with the permissions 0644, 0x1a4. The expected
    // message therefore depends on the permissions the file is created with.
    if (c.make_file) write_file(c.device, "not a tty");
    Modem m(c.device, peers_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.getserialfd(), -1) << c.device;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.device;
  }
}

TEST_F(ModemdDialogue, TimerTicksSetRatesAndSweepEveryThirtyMinutes) {
  make_ready_modem();
  modem_->counters.sent = 20;
  modem_->counters.received = 3;
  modem_->timer_tick();
  // The rates are half of the counts in whole numbers: 20 sent gives 10, and 3 received gives 1.
  // The counting then starts again from 0.
  EXPECT_EQ(modem_->counters.send_rate, 10);
  EXPECT_EQ(modem_->counters.recv_rate, 1);
  EXPECT_EQ(modem_->counters.sent, 0);
  modem_->write_stats_file();
  EXPECT_NE(read_whole_file("/var/run/sms_stats_modem3").value_or("").find("send_rate=10\n"),
            std::string::npos);
  EXPECT_EQ(modem_->queue.size(), 1u) << "a signal-strength query waits its turn";
  // The counter starts at 2 and grows by 2: it reaches 30 on the 14th tick,
  // 180 + 13 x 120 = 1740 s after start-up.
  for (int tick = 2; tick < 14; ++tick) modem_->timer_tick();
  EXPECT_TRUE(port_.commands().empty()) << "no sweep before the counter reaches 30";
  modem_->timer_tick();
  // Fatal on purpose: front() on an empty vector is undefined, so the test has to stop here when
  // no sweep was started.
  ASSERT_FALSE(port_.commands().empty());
  EXPECT_EQ(port_.commands().front(), "AT+CMGL=\"REC UNREAD\"");
}

}  // namespace
}  // namespace modemd::test
