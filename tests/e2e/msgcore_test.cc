// msgcore as the appliance runs it: started in a fresh root, talked to
// through its sockets, its files and its drivers (a stand-in modemd that
// writes its pid record as the real one does).
#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common-quillon/link/frontend_framing.h"
#include "msgcore/frontend_protocol.h"
#include "common-quillon/link/pid_file.h"
#include "tests/support/harness.h"
#include "tests/support/hostile_inputs.h"

namespace {

using smsgw::test::Millis;
using smsgw::test::Process;
using smsgw::test::Scenario;

class MsgcoreScenario : public ::testing::Test {
 protected:
  Scenario s;
  // Lines are read in the order they were written, so a test must consume each expected "busy:"
  // line before it can check a later one.
  smsgw::UniqueFd ld_reader;
  // Null until start(). The process belongs to the Scenario, and restart() points this at a new
  // one, so a pid or reference taken earlier goes stale.
  Process* core = nullptr;

  void SetUp() override {
    ASSERT_TRUE(s.make_fifo("/var/run/LD_FIFO"));
    ld_reader = s.open_fifo_reader("/var/run/LD_FIFO");
    ASSERT_TRUE(ld_reader);
    std::string driver = s.path("/bin/modemd");
    // create_symlink throws when the path exists, while remove just returns false when it does
    // not, so this order works in either case.
    std::filesystem::remove(driver);
    std::filesystem::create_symlink(smsgw::test::build_dir() + "/tests/msgcore_fake_modemd", driver);
  }

  // Only 4 writes the model file. Any other number leaves it as it is, so start(0) after start(4)
  // still runs a four-modem unit.
  void start(int modems) {
    if (modems == 4) {
      ASSERT_TRUE(s.write_file("/var/run/model-no", "MX-4GSM\n"));
    }
    core = &s.start("msgcore");
    // A datagram sent before msgcore has bound its port is lost, so the request is repeated with a
    // short wait for each try. It only reads a count, so repeating it changes nothing.
    ASSERT_TRUE(s.wait_until([&] {
      auto reply = s.udp_request(smsgw::link::kFrontendPort, frame("get-sms total-entries groups^|^"),
                                 Millis(200));
      return reply.has_value();
    })) << core->stderr_text();
  }

  // SIGTERM must end in a normal exit with status 1; death by the signal itself fails WIFEXITED.
  // start(0) then keeps the model already written in the root.
  void restart() {
    ASSERT_TRUE(core->signal(SIGTERM));
    auto status = core->wait_exit();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    start(0);
  }

  // A request is two datagrams, the length and then the text. The length counts embedded NULs, but
  // a plain literal ends at its first NUL, so texts with NULs must come as std::string.
  static std::vector<std::string> frame(std::string_view text) {
    return {smsgw::link::build_length_header(text.size()), std::string(text)};
  }

  // An empty reply and no reply are different results: several commands answer with an empty
  // datagram, which the tests compare with "".
  std::string ask(std::string_view text) {
    return s.udp_request(smsgw::link::kFrontendPort, frame(text)).value_or("<no reply>");
  }

  // A listing is answered with the path of a file that holds the result. Any other answer gets the
  // prefix "reply ", so it cannot pass for file content. The path is the same for each listing, so
  // the file is read at once.
  std::string listing(std::string_view request) {
    std::string reply = ask(request);
    if (reply != msgcore::kResponseFilePath) return "reply " + reply;
    return s.read_file(msgcore::kResponseFilePath).value_or("<none>");
  }

  // Reads the file anew on each call. A missing or short file gives a default record instead of a
  // failure, so polls may call this before msgcore has written the slot.
  smsgw::link::PidRecord record(int slot) {
    auto bytes = s.read_file(smsgw::link::kPidFilePath).value_or("");
    auto records = smsgw::link::parse_pid_file(bytes);
    return slot < static_cast<int>(records.size()) ? records[slot] : smsgw::link::PidRecord{};
  }

  int starts_of(std::string_view device) {
    std::string log = s.read_file("/var/run/fake-modemd.log").value_or("");
    int n = 0;
    for (size_t at = log.find(device); at != std::string::npos; at = log.find(device, at + 1)) ++n;
    return n;
  }
};

TEST_F(MsgcoreScenario, StartUpFilesAndRequestReplies) {
  ASSERT_TRUE(s.write_file("/var/config/trigger_ctrl", "7^|^x^|^"));
  // With all four modems disabled no driver starts, so the pid file checked below stays filled
  // with zero bytes.
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings", "status=disable\n"));
  start(4);
  EXPECT_EQ(s.read_file("/var/run/wirelessmodems"),
            "/dev/ttyMU1a\n/dev/ttyMU1b\n/dev/ttyMU1c\n/dev/ttyMU1d\n");
  EXPECT_EQ(s.read_file("/var/run/modemd_pid_file"), std::string(152, '\0'));
  EXPECT_EQ(s.read_file("/var/config/sms_stats_file"), std::string(24, '\0'));
  EXPECT_EQ(s.read_file("/var/run/trig_stat"), std::string(8, '\0'));
  EXPECT_EQ(s.read_file("/var/config/trigger_ctrl_tmp"), "7^|^x^|^");
  EXPECT_FALSE(s.exists("/var/run/init_address_book"));
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/standin-calls.log", "msntp"));

  // The order matters: Team must exist before Ann joins it, and the refused "ann" must leave the
  // total at 1. That refusal shows that names are compared without regard to case.
  struct Case { const char* request; const char* reply; } cases[] = {
      {"save", "Invalid String to Parse"},
      {"add-sms groups Team^|^", "SUCCESS"},
      {"add-sms phone_book Ann^|^555^|^friend^|^Team^|^", "SUCCESS"},
      {"add-sms phone_book ann^|^555^|^x^|^", "ERROR:Duplicates exits already"},
      {"get-sms total-entries phone_book^|^", "1"},
      {"get-sms total-entries trigger^|^ctrl_data^|^", "5"},
      {"sms-jobs-cancel -1", "ERROR"},
      {"no-such-command x", "ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
  // Each number counts the separator after it plus the text that follows. "Ann^|^555^|^friend^|^"
  // has 21 characters, so 3 + 21 = 24; "MAX_ELEMENTS=1" has 14, so 3 + 14 = 17.
  EXPECT_EQ(listing("get-sms phone_book 1^|^"), "24^|^Ann^|^555^|^friend^|^17^|^MAX_ELEMENTS=1");
  EXPECT_EQ(listing("get-sms group team^|^1^|^"), "24^|^Ann^|^555^|^friend^|^17^|^MAX_ELEMENTS=1");
  // Without a page number the listing has one plain line per entry, with no length prefixes.
  EXPECT_EQ(listing("get-sms groups "), "Team\nMAX_ELEMENTS=1\n");
  EXPECT_EQ(listing("get-sms phone_number 555^|^"), "Ann^|^555^|^friend^|^\n");

  // A header whose text never comes is dropped after a bounded wait, and
  // the next request is served as usual.
  ASSERT_TRUE(s.udp_send(smsgw::link::kFrontendPort, smsgw::link::build_length_header(40)));
  // Waiting for the message makes sure that the next request meets a msgcore that has given up on
  // the lone header.
  ASSERT_TRUE(s.wait_until([&] {
    return core->stderr_text().find("request text did not follow its header") != std::string::npos;
  }));
  EXPECT_EQ(ask("get-sms total-entries phone_book^|^"), "1");
  // An empty datagram and a header of nonsense are dropped too.
  ASSERT_TRUE(s.udp_send(smsgw::link::kFrontendPort, ""));
  ASSERT_TRUE(s.udp_send(smsgw::link::kFrontendPort, "zzzzzz"));
  // This request is queued behind the two bad datagrams, so its answer also shows that both were
  // taken and dropped.
  EXPECT_EQ(ask("get-sms total-entries phone_book^|^"), "1");
  EXPECT_TRUE(core->is_running());
}

TEST_F(MsgcoreScenario, OneModemUnitAndABurstOfRequests) {
  start(1);
  EXPECT_EQ(s.read_file("/var/run/wirelessmodems"), "/dev/ttyS0\n");
  // Size 0 without IPC_CREAT only looks up an existing segment, so success means that msgcore made
  // it. Its size below is one byte for the one modem.
  int segment = ::shmget(99, 0, 0);
  ASSERT_GE(segment, 0);
  struct shmid_ds info {};
  ASSERT_EQ(::shmctl(segment, IPC_STAT, &info), 0);
  EXPECT_EQ(info.shm_segsz, 1u);

  // Each client has its own socket, so a reply can reach only its sender. The sockets stay open in
  // the vector because no reply is read until all 30 requests are out.
  std::vector<smsgw::UniqueFd> clients;
  for (int i = 0; i < 30; ++i) {
    clients.push_back(smsgw::udp_socket());
    std::string text = "add-sms phone_book p" + std::to_string(i) + "^|^" + std::to_string(i) + "^|^^|^";
    for (const std::string& d : frame(text))
      ASSERT_TRUE(smsgw::udp_send_to(clients.back().get(), smsgw::link::kFrontendPort, d));
  }
  for (auto& c : clients) EXPECT_EQ(Scenario::receive_text(c.get()), "SUCCESS");
  EXPECT_EQ(ask("get-sms total-entries phone_book^|^"), "30");
}

TEST_F(MsgcoreScenario, BookAndGroupsSurviveSaveAndRestartInBothModes) {
  start(1);
  // The data makes the two orders differ: by name bob comes after both Anns, by number his 12
  // comes first. Names differing only in case, empty fields and a line break test the saved
  // format.
  for (const char* r : {"add-sms groups b^|^", "add-sms groups A^|^", "add-sms groups c^|^",
                        "add-sms phone_book Zed Smith^|^123^|^line one\nline two^|^A^|^c^|^",
                        "add-sms phone_book ann^|^1234^|^^|^b^|^",
                        "add-sms phone_book Ann^|^99^|^x^|^", "add-sms phone_book bob^|^12^|^^|^A^|^"})
    ASSERT_EQ(ask(r), "SUCCESS") << r;
  auto snapshot = [&] {
    std::string all = listing("get-sms phone_book 1^|^") + listing("get-sms groups 1^|^");
    for (const char* g : {"A", "b", "c"}) all += listing(std::string("get-sms group ") + g + "^|^1^|^");
    return all;
  };
  std::string by_name = snapshot();
  ASSERT_EQ(ask("save-address-book ^|^"), "SUCCESS");
  restart();
  EXPECT_EQ(snapshot(), by_name);

  ASSERT_EQ(ask("sort-address-book 1^|^"), "SUCCESS");
  // Asking for the order already in force is an error.
  EXPECT_EQ(ask("sort-address-book 1^|^"), "ERROR");
  std::string by_number = snapshot();
  EXPECT_NE(by_number, by_name);
  // Only the first entry is compared: "17^|^" and the 14 characters of bob's record make 19. The
  // 17 is again 3 for the separator plus 14.
  EXPECT_EQ(listing("get-sms phone_book 12^|^1^|^").substr(0, 19), "17^|^bob^|^12^|^^|^");
  // Not saved: a restart reads the book as it was saved, by name.
  restart();
  EXPECT_EQ(snapshot(), by_name);
  ASSERT_EQ(ask("sort-address-book 1^|^"), "SUCCESS");
  // Saved through the signal handshake this time.
  ASSERT_TRUE(s.write_file("/var/run/save_flag_file", std::to_string(core->pid())));
  ASSERT_TRUE(core->signal(SIGUSR1));
  ASSERT_TRUE(s.wait_for_no_file("/var/run/save_flag_file"));
  EXPECT_EQ(s.read_file("/var/AddressBook/sort_bootup"), "1\n");
  restart();
  EXPECT_EQ(snapshot(), by_number);
}

TEST_F(MsgcoreScenario, DriversRestartedStoppedForDialOutAndDisabled) {
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                             i < 2 ? "status=enable\n" : "status=disable\n"));
  // Bound before msgcore starts; the socket queues what arrives, so the message can be read after
  // the reply to the request that caused it.
  auto confsh = s.udp_listen(32000);
  start(4);
  ASSERT_TRUE(s.wait_until([&] { return record(0).pid != 0 && record(1).pid != 0; }));
  EXPECT_EQ(record(2).pid, 0);
  EXPECT_EQ(record(0).device, "/dev/ttyMU1a");

  // Killed: restarted by the monitor.
  pid_t first = record(0).pid;
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // The pid must be both new and not 0, as 0 means that no driver is running at that moment.
  ASSERT_TRUE(s.wait_until([&] { return record(0).pid != 0 && record(0).pid != first; }));

  // Dial-out: stopped, announced busy, not restarted until the release.
  pid_t second = record(1).pid;
  EXPECT_EQ(ask("DialoutRequest /dev/ttyMU1b"), "");
  EXPECT_EQ(s.read_line(ld_reader.get()), "busy:1");
  EXPECT_EQ(record(1).pid, 0);
  EXPECT_EQ(record(1).dial_out, 1);
  // A zombie still has its /proc entry, so this asks for a driver that has ended and has also been
  // reaped.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(second)));
  pid_t third = record(0).pid;
  ASSERT_EQ(::kill(third, SIGKILL), 0);  // a monitor pass as a barrier
  ASSERT_TRUE(s.wait_until([&] { return record(0).pid != 0 && record(0).pid != third; }));
  // Driver 0 has been restarted since the dial-out began, so the monitor has run and passed over
  // modem 1. Without that proof a pid of 0 could just mean that it had not looked yet.
  EXPECT_EQ(record(1).pid, 0);
  EXPECT_EQ(starts_of("/dev/ttyMU1b"), 1);
  EXPECT_EQ(ask("DialoutRelease /dev/ttyMU1b"), "");
  ASSERT_TRUE(s.wait_until([&] { return record(1).pid != 0; }));
  EXPECT_EQ(record(1).dial_out, 0);

  // Disabled: terminated and left down.
  pid_t driver0 = record(0).pid;
  // Modems count from 1 in this request but from 0 in the FIFO and the pid file, so modem 1 here
  // gives "busy:0" and record(0).
  EXPECT_EQ(ask("add-sms cell_modem_status 1 disable^|^"), "");
  // The explicit length keeps the final NUL: 31 characters and the terminator make 32.
  EXPECT_EQ(Scenario::receive_text(confsh.get()), std::string("set cell_modem_status 1 disable\0", 32));
  EXPECT_EQ(s.read_line(ld_reader.get()), "busy:0");
  // Either end is accepted here: a zombie not yet reaped, or a process already gone, whose status
  // file cannot be opened and reads as empty.
  ASSERT_TRUE(s.wait_until([&] {
    std::ifstream st("/proc/" + std::to_string(driver0) + "/status");
    std::string text((std::istreambuf_iterator<char>(st)), {});
    return text.find("zombie") != std::string::npos || text.empty();
  }));
  // The count so far includes the restarts after the kills above, so later checks compare with
  // this value and not with 1.
  int starts_a = starts_of("/dev/ttyMU1a");
  pid_t driver1 = record(1).pid;
  ASSERT_EQ(::kill(driver1, SIGKILL), 0);
  ASSERT_TRUE(s.wait_until([&] { return record(1).pid != 0 && record(1).pid != driver1; }));
  EXPECT_EQ(starts_of("/dev/ttyMU1a"), starts_a);
  // A dial-out and its release on the disabled modem start no driver.
  EXPECT_EQ(ask("DialoutRequest /dev/ttyMU1a"), "");
  EXPECT_EQ(ask("DialoutRelease /dev/ttyMU1a"), "");
  pid_t driver1b = record(1).pid;
  ASSERT_EQ(::kill(driver1b, SIGKILL), 0);  // a monitor pass as a barrier
  ASSERT_TRUE(s.wait_until([&] { return record(1).pid != 0 && record(1).pid != driver1b; }));
  EXPECT_EQ(starts_of("/dev/ttyMU1a"), starts_a);
  EXPECT_EQ(ask("add-sms cell_modem_status 1 enable^|^"), "checked");
  ASSERT_TRUE(s.wait_until([&] { return starts_of("/dev/ttyMU1a") == starts_a + 1; }));
  EXPECT_EQ(ask("add-sms cell_modem_status 9 enable^|^"), "ERROR");
}

// A dialled-out modem's port belongs to the dial-out until the release:
// enabling it again, or disabling and enabling it, starts no driver there;
// the release starts exactly one.
TEST_F(MsgcoreScenario, EnablingADialledOutModemLeavesItsPortToTheDialOut) {
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(s.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings", "status=enable\n"));
  auto confsh = s.udp_listen(32000);
  start(4);
  ASSERT_TRUE(s.wait_until([&] { return record(0).pid != 0 && record(1).pid != 0; }));
  EXPECT_EQ(ask("DialoutRequest /dev/ttyMU1a"), "");
  EXPECT_EQ(s.read_line(ld_reader.get()), "busy:0");
  // Taken once the driver has been stopped for the dial-out, so any later increase is a start on a
  // port that is in use.
  const int starts = starts_of("/dev/ttyMU1a");
  EXPECT_EQ(ask("add-sms cell_modem_status 1 enable^|^"), "checked");
  EXPECT_EQ(ask("add-sms cell_modem_status 1 disable^|^"), "");
  // Disabling announces the modem busy again although its driver is already down.
  EXPECT_EQ(s.read_line(ld_reader.get()), "busy:0");
  EXPECT_EQ(ask("add-sms cell_modem_status 1 enable^|^"), "checked");
  // Kills the other modem's driver and waits for its successor, which shows that the monitor has
  // run. A failed ASSERT in here leaves only the lambda, not the test.
  auto monitor_pass = [&] {
    pid_t other = record(1).pid;
    ASSERT_EQ(::kill(other, SIGKILL), 0);
    ASSERT_TRUE(s.wait_until([&] { return record(1).pid != 0 && record(1).pid != other; }));
  };
  monitor_pass();
  EXPECT_EQ(starts_of("/dev/ttyMU1a"), starts);
  EXPECT_EQ(record(0).pid, 0);
  EXPECT_EQ(record(0).dial_out, 1);

  EXPECT_EQ(ask("DialoutRelease /dev/ttyMU1a"), "");
  ASSERT_TRUE(s.wait_until([&] { return record(0).pid != 0; }));
  // The first start has been seen already; another pass gives a second, unwanted one time to show
  // before the count is checked.
  monitor_pass();
  EXPECT_EQ(starts_of("/dev/ttyMU1a"), starts + 1);
  EXPECT_EQ(record(0).dial_out, 0);
}

// Hostile front-end requests: lying length headers, NUL and newline bytes,
// overlong fields, shell and SQL metacharacters, paths with "..", through
// links, to directories and FIFOs. After each table msgcore still answers,
// its book is as it was, no command ran and no file outside its places
// changed.
TEST_F(MsgcoreScenario, HostileRequestsRunNothingAndLeaveItAnswering) {
  using namespace smsgw::test::hostile;
  start(0);
  ASSERT_EQ(ask("add-sms phone_book Ann^|^555^|^^|^"), "SUCCESS");
  using namespace std::string_literals;
  // The listed places are those where the requests may change files.
  HostileRun run(s, {"/var/AddressBook/", "/var/run/", "/var/Jobs/", "/var/tmp/",
                     "/var/config/sms_stats_file"});
  // The run is tied to this process, so restart(), which replaces it, may come only after the last
  // table.
  run.watch(*core);
  run.probe("the book", [&] { return listing("get-sms phone_number 555^|^") == "Ann^|^555^|^^|^\n"; });
  // The s suffix keeps the NUL bytes inside the literals. Among the numbers, 4294967296 is 2^32,
  // which becomes 0 when cut to 32 bits, and -2147483648 is the lowest 32-bit value, whose
  // negation overflows.
  std::vector<std::string> texts = {
      "add-sms phone_book a\0b^|^5\0^|^\0^|^"s,
      "add-sms phone_book " + std::string(5000, 'n') + "^|^" + std::string(5000, '9') + "^|^^|^",
      "add-sms groups " + std::string(300, 'g') + "^|^",
      "get-sms phone_book 99999999999999999999^|^",
      "get-sms groups -2147483648^|^",
      "send-sms api /var/config/../../tmp/x-4294967296-0-2",
      "sms-modem-reset 99999999999",
      "DialoutRequest /dev/../etc/passwd",
      "del-sms phone_book ^|^^|^",
      "\0\0\0"s,
      "^|^^|^^|^",
  };
  // Each hostile value is tried as a field to store, as an edit of an entry, as a group to look up
  // and as a sort mode.
  for (const std::string& v : field_values()) {
    texts.push_back("add-sms phone_book " + v + "^|^" + v + "^|^" + v + "^|^");
    texts.push_back("edit-sms phone_book Nobody^|^1^|^" + v + "^|^1^|^^|^");
    texts.push_back("get-sms group " + v + "^|^1^|^");
    texts.push_back("sort-address-book " + v + "^|^");
  }
  for (const auto& [kind, path] : plant_paths(s, "/tmp/", "-0-2")) {
    texts.push_back("send-sms " + path);
    texts.push_back("send-sms api " + path);
  }
  for (const std::string& p : climbing_paths("/tmp/")) {
    texts.push_back("send-sms " + p);
    texts.push_back("sort-address-book " + p + "^|^");
    texts.push_back("get-sms group " + p + "^|^1^|^");
  }
  // The replies are ignored, as any answer or none will do; what counts are the checks made after
  // the table.
  run.table("front-end requests", texts, [&](const std::string& t) { (void)ask(t); });

  // Headers that lie about the text that follows (each input names a row).
  const std::vector<std::vector<std::string>> framed = {
      {smsgw::link::build_length_header(10), std::string(50, 'a')},
      {smsgw::link::build_length_header(50), "get-sms"},
      {"99999", "x"},
      {"-5", "get-sms total-entries phone_book^|^"},
      {"7\0abcd"s, "get-sms"},
  };
  std::vector<std::string> rows;
  // A table takes one string per input, so each framed pair is passed as its index and looked up
  // again in the callback.
  for (size_t i = 0; i < framed.size(); ++i) rows.push_back(std::to_string(i));
  run.table("lying length headers", rows, [&](const std::string& row) {
    (void)s.udp_request(smsgw::link::kFrontendPort, framed[std::stoul(row)], Millis(300));
  });

  // What was stored is saved and read back whole.
  ASSERT_EQ(ask("save-address-book "), "SUCCESS");
  // Some of the hostile adds may have been stored, so the total is not known in advance; it only
  // has to be the same after the restart.
  std::string count = ask("get-sms total-entries phone_book^|^");
  restart();
  EXPECT_EQ(ask("get-sms total-entries phone_book^|^"), count);
  EXPECT_EQ(listing("get-sms phone_number 555^|^"), "Ann^|^555^|^^|^\n");
}

TEST_F(MsgcoreScenario, CsvImportExportAndPeerMessages) {
  start(4);
  // Line n names the field held by column n: 1 first name, 2 last name, 3 number, 4 description.
  // So "Smith,John" is stored as John Smith. The row with "abc" as its number is left out.
  ASSERT_TRUE(s.write_file("/var/run/csv_frmt.dat", "2\n1\n3\n4\n"));
  ASSERT_TRUE(s.write_file("/var/run/AddressBook.csv", "Smith,John,555,\"a, b\"\nLee,Ann,abc,x\n"));
  EXPECT_EQ(ask("CSVFILE"), "");
  EXPECT_EQ(ask("get-sms total-entries phone_book^|^"), "1");
  EXPECT_EQ(s.read_file("/var/run/AddressBook.csv"), "");
  EXPECT_FALSE(s.exists("/var/run/csv_frmt.dat"));
  // The first import removed the format file, so it has to be written again.
  ASSERT_TRUE(s.write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n"));
  ASSERT_TRUE(s.write_file("/var/run/AddressBook.csv", "Al,B,1,\nNoPhone,B,,\n"));
  EXPECT_EQ(ask("CSVFILE"), "");
  EXPECT_TRUE(s.exists("/var/tmp/csv_empty_err"));
  // Al has a number but is not stored either: one row without a number turns down the whole
  // import, unlike the bad number above, which cost only its own row.
  EXPECT_EQ(ask("get-sms total-entries phone_book^|^"), "1");

  ASSERT_TRUE(s.write_file("/var/config/httptimeout", "300\n"));
  EXPECT_EQ(ask("CSVEXPORT"), "/var/run/MX_Address_Book.csv");
  EXPECT_EQ(s.read_file("/var/run/MX_Address_Book.csv"),
            "Firstname,Lastname,Description,Phone-Number\r\nJohn,Smith,a, b,555\r\n");
  // The export puts the old timeout aside, without its line end, before raising the one in force
  // to 3600.
  EXPECT_EQ(s.read_file("/var/config/tmp_httptimeout"), "300");
  EXPECT_EQ(s.read_file("/var/config/httptimeout"), "3600");
  EXPECT_TRUE(s.wait_for_text_in_file("/var/run/standin-calls.log", "create_address_book_tar"));

  // Modem 1 is reached on port 40403 and modem 2 on 40404. The listeners must exist before the
  // requests, or the datagrams would be lost.
  auto modem1 = s.udp_listen(40403);
  auto modem2 = s.udp_listen(40404);
  auto confsh = s.udp_listen(32000);
  EXPECT_EQ(ask("sms-modem-reset 1"), "SUCCESS");
  std::string reset = "cmd reset_modem";
  // Commands to a driver are datagrams of a fixed 100 bytes, filled up with NULs.
  reset.resize(100, '\0');
  EXPECT_EQ(Scenario::receive_text(modem1.get()), reset);
  EXPECT_EQ(ask("add-sms modem A AT+CSQ B 2"), "SUCCESS");
  EXPECT_EQ(Scenario::receive_text(confsh.get()), std::string("set signal_strength_cmd 2 AT+CSQ\0", 33));
  std::string signal = "cmd sig_strength_cmd AT+CSQ";
  signal.resize(100, '\0');
  EXPECT_EQ(Scenario::receive_text(modem2.get()), signal);

  auto forwarder = s.unix_listen("/var/run/UNIXSOCKETHTTP");
  auto inbox = s.unix_listen("/var/run/INBOXSQL_SMS");
  EXPECT_EQ(ask("set-sms-http set-sms-timer 30 "), "SUCCESS");
  EXPECT_EQ(Scenario::receive_text(forwarder.get()), std::string("set-sms-timer  30^|^\0", 21));
  EXPECT_TRUE(s.wait_for_text_in_file("/var/config/http_server_conf", "timeout=30"));
  // Puts the status back to enable, so that the next request is a real change and is passed on.
  ASSERT_TRUE(s.write_file("/var/config/http_server_conf", "status=enable\n"));
  EXPECT_EQ(ask("set-sms-http set-sms-status disable "), "SUCCESS");
  // The header is two raw 32-bit integers in host byte order, a type and the length of what
  // follows: type 4 with nothing after it.
  int32_t off[2] = {4, 0};
  EXPECT_EQ(Scenario::receive_text(inbox.get()), std::string(reinterpret_cast<char*>(off), 8));
  EXPECT_EQ(ask("set-sms-http set-sms-status disable "), "SUCCESS");  // no change, no message

  // A received message goes to the inbox store: header of type 1, then the
  // message with its terminator.
  std::string sms = "SMSG\x03^|^S^|^07/10/25^|^14:30:12^|^Hi^|^0^|^";
  ASSERT_TRUE(s.unix_send("/var/run/UNIXSOCKET", sms));
  // The length counts the terminator that msgcore adds; the text sent above has none.
  int32_t header[2] = {1, static_cast<int32_t>(sms.size() + 1)};
  // This read also proves that the repeated disable sent nothing, since a second type 4 header
  // would have been queued ahead of this one.
  EXPECT_EQ(Scenario::receive_text(inbox.get()), std::string(reinterpret_cast<char*>(header), 8));
  EXPECT_EQ(Scenario::receive_text(inbox.get()), sms + std::string(1, '\0'));
}

}  // namespace
