// Jobs through the queue: parts, results to the dispatcher and msgcore,
// the crash-safe list of unfinished jobs, resuming, commands, the pause
// toggle and messages kept while the SIM is away.
#include "modemd/job_queue.h"
#include "common-quillon/link/job_file.h"
#include "modemd/tests/scripted_modem.h"

namespace modemd::test {
namespace {

// These tests run whole SMS jobs through the driver's queue against a scripted modem and compare
// what was written to the port, what was reported and which files remain. A test writes a job
// file, hands its name over as a command datagram, and then calls send_new_sms, which deals with
// one number per call. The outcome shows in the port's lines, in the reports collected in peers_,
// and in the modem's own list of unfinished jobs and saved position. Tests that stop midway call
// send_new_sms themselves, and the others let run_queue empty the queue.
class ModemdJob : public ModemdDialogue {
 protected:
  // Writes a job file and queues its name as the command port would.
  void queue_job(const std::string& path, int encoding, const std::string& text,
                 const std::vector<std::string>& numbers, bool api = false) {
    smsgw::link::JobFile job;
    job.encoding = encoding;
    job.text = text;
    job.numbers = numbers;
    auto bytes = smsgw::link::encode_job_file(job);
    // A fatal assertion in a helper leaves only the helper: the calling test goes on with no file
    // written and no name queued.
    ASSERT_TRUE(bytes);
    write_file(path, *bytes);
    // The "api " prefix makes it an API job: its id is then taken from the file name and its
    // status also goes to msgcore.
    modem_->on_command_datagram(api ? "api " + path : path);
  }
  void run_queue() {
    // The limit of 50 turns keeps a job that never finishes from hanging the test. One turn
    // handles one number, so a job here may hold at most 50 of them.
    for (int turn = 0; turn < 50 && !modem_->queue.empty(); ++turn) modem_->send_new_sms();
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    // The scripted modem records a message body as "TEXT:" plus the body, so cutting five
    // characters leaves what would go on air, part header included.
    for (const std::string& line : port_.lines())
      if (line.rfind("TEXT:", 0) == 0) out.push_back(line.substr(5));
    return out;
  }
  std::string file(const std::string& appliance_path) {
    // The marker tells a deleted file from an empty one. Tests need both: a finished job's file is
    // gone, while the list of unfinished jobs stays behind empty.
    return read_whole_file(appliance_path).value_or("<missing>");
  }
};

TEST_F(ModemdJob, LongTextGoesAsNumberedPartsToEveryNumber) {
  make_ready_modem();
  // One character more than a single 7-bit message holds. The header "(1of2)" takes 6 of 160, so
  // the first part carries 154 characters and the second the remaining 7.
  std::string text(161, 'a');
  queue_job("/tmp/jobA-1-2", 0, text, {"111", "222"});
  EXPECT_EQ(file(unfinished_jobs_path(modem_->index)), "/tmp/jobA-1-2\n");
  run_queue();
  const std::string first = "(1of2)" + std::string(154, 'a'), second = "(2of2)" + std::string(7, 'a');
  // The parts of one number go out together before the next number starts, so a position saved
  // between numbers never points into the middle of a text.
  const std::vector<std::string> expected = {first, second, first, second};
  EXPECT_EQ(texts(), expected);
  // One report covers the whole job, not each number or part. Its last field is the id, which is 0
  // for a job that is no API job.
  EXPECT_EQ(peers_.ld, std::vector<std::string>{"Msg_Modem:3:1:0"});
  EXPECT_EQ(file("/tmp/jobA-1-2"), "<missing>") << "the reader deletes the job file";
  EXPECT_EQ(file(unfinished_jobs_path(modem_->index)), "");
  EXPECT_EQ(parse_resume_position(file(resume_position_path(modem_->index))).position, 0);
  // One log line per part and number: 2 parts x 2 numbers.
  EXPECT_EQ(log_lines("sentlog").size(), 4u);
}

TEST_F(ModemdJob, ApiJobReportsItsStatus) {
  // The status sums up all numbers: 0 when none was refused, 1 when some were, 4 when all were.
  struct Case {
    std::vector<bool> refused;
    int status;
  } cases[] = {{{false, true, false}, 1}, {{true, true, true}, 4}, {{false, false, false}, 0}};
  for (const Case& c : cases) {
    // Each case needs a fresh fixture, because SetUp empties the recorded reports and the single
    // msgcore entry expected below must come from this case. The framework's own SetUp and
    // TearDown close the pairs at both ends.
    ModemdDialogue::TearDown();
    ModemdDialogue::SetUp();
    make_ready_modem();
    std::vector<bool> refused = c.refused;
    // The number arrives with AT+CMGS= but the refusal has to answer the text that follows, so the
    // responder remembers the number between two calls. Number "2" looks up refused[1], which is
    // why the numbers here must be 1 to 3.
    port_.set_responder([refused](const std::string& line) {
      static std::string last_to;
      if (line.rfind("AT+CMGS=", 0) == 0) last_to = line.substr(8);
      if (line.rfind("TEXT:", 0) == 0 && refused[std::stoi(last_to) - 1])
        return std::string("\r\n+CMS ERROR: 500\r\n");
      return ScriptedModem::default_answer(line);
    });
    queue_job("/tmp/jobB-17-2-2", 0, "hi", {"1", "2", "3"}, true);
    run_queue();
    // The dispatcher gets the same result 1 even when all three numbers were refused. Only the
    // msgcore status tells these cases apart.
    EXPECT_EQ(peers_.ld.back(), "Msg_Modem:3:1:17");
    ASSERT_EQ(peers_.msgcore.size(), 1u);
    EXPECT_EQ(peers_.msgcore[0], "SMSGapi 17 " + std::to_string(c.status));
  }
}

// A direct message handed over between two numbers of an API job, and a
// web job after it, each report their own id.
TEST_F(ModemdJob, DirectMessageDuringAJobLeavesEachItsOwnId) {
  make_ready_modem();
  queue_job("/tmp/jobI-17-1-2", 0, "job", {"111", "222"}, true);
  // One turn sends to 111 only, so the job is half done when the direct message arrives.
  modem_->send_new_sms();
  // The fields are id, number, encoding, text length and text. With the SIM ready the message goes
  // out at once, not through the queue, so 909 is reported before 17.
  modem_->on_command_datagram("message 909^|^555^|^0^|^2^|^hi");
  run_queue();
  queue_job("/tmp/jobW-1-2", 0, "web", {"333"});
  run_queue();
  EXPECT_EQ(peers_.ld, (std::vector<std::string>{"Msg_Modem:3:1:909", "Msg_Modem:3:1:17",
                                                 "Msg_Modem:3:1:0"}));
  EXPECT_EQ(peers_.msgcore, std::vector<std::string>{"SMSGapi 17 0"});
}

TEST_F(ModemdJob, UnreadableJobIsReportedAndDropped) {
  make_ready_modem();
  modem_->on_command_datagram("api /tmp/missing-23-1-2");
  // The words after "cmd" match no known command, so the datagram ends up in the queue as a job
  // name and fails there like a missing file.
  modem_->on_command_datagram("cmd something");
  run_queue();
  // The second name is no API job: it carries no id of the first.
  EXPECT_EQ(peers_.ld, (std::vector<std::string>{"Msg_Modem:3:0:23", "Msg_Modem:3:0:0"}));
  // Status 4 is the same as for a job whose numbers were all refused. The second name adds no
  // entry, since only API jobs report to msgcore.
  EXPECT_EQ(peers_.msgcore, std::vector<std::string>{"SMSGapi 23 4"});
  EXPECT_EQ(file(unfinished_jobs_path(modem_->index)), "");
  EXPECT_TRUE(port_.lines().empty());
}

// Names that name no job file of the unit (a file elsewhere, a bare "-")
// are reported done, but neither read, deleted nor kept for a restart, and
// dropping them leaves the other jobs' entries in the list.
TEST_F(ModemdJob, NamesOfNoJobFileAreNeitherListedNorDeletedNorTakeOthersAlong) {
  make_ready_modem();
  write_file("/var/config/elsewhere-1-2", "not a job");
  modem_->on_command_datagram("/var/config/elsewhere-1-2");
  modem_->on_command_datagram("-");
  queue_job("/tmp/jobK-1-2", 0, "kept", {"555"});
  EXPECT_EQ(file(unfinished_jobs_path(modem_->index)), "/tmp/jobK-1-2\n");
  // Two turns use up the two bad names, one each. The real job is still waiting then, so its entry
  // must have survived both removals.
  modem_->send_new_sms();
  modem_->send_new_sms();
  EXPECT_EQ(peers_.ld, (std::vector<std::string>{"Msg_Modem:3:0:0", "Msg_Modem:3:0:0"}));
  EXPECT_EQ(file("/var/config/elsewhere-1-2"), "not a job");
  EXPECT_EQ(file(unfinished_jobs_path(modem_->index)), "/tmp/jobK-1-2\n");
  run_queue();
  EXPECT_EQ(texts(), std::vector<std::string>{"kept"});
  EXPECT_EQ(file(unfinished_jobs_path(modem_->index)), "");
}

TEST_F(ModemdJob, BadJobFiles) {
  make_ready_modem();
  // The encoded file is a 12-byte header, 2 bytes of text and two records of 50, 114 bytes in all.
  smsgw::link::JobFile job{2, 0, "hi", {"11", "22"}};
  std::string whole = *smsgw::link::encode_job_file(job);
  // Without its last 10 bytes the second record has only 40 of 50, while the first, bytes 14 to
  // 63, is whole. So 11 is sent and 22 is not.
  write_file("/tmp/jobCut-1-2", whole.substr(0, whole.size() - 10));
  modem_->on_command_datagram("/tmp/jobCut-1-2");
  // Seven bytes do not even fill the 12-byte header, so no number can be read.
  write_file("/tmp/jobShort-1-2", whole.substr(0, 7));
  modem_->on_command_datagram("/tmp/jobShort-1-2");
  std::string too_long = whole;
  // The length becomes at least 127, while only 102 bytes follow the header.
  too_long[8] = '\x7f';  // a text length past the end of the file
  write_file("/tmp/jobLen-1-2", too_long);
  modem_->on_command_datagram("/tmp/jobLen-1-2");
  run_queue();
  EXPECT_EQ(port_.commands(), std::vector<std::string>{"AT+CMGS=11"})
      << "a last record cut short is no number; the complete ones go out";
  EXPECT_EQ(peers_.ld, (std::vector<std::string>{"Msg_Modem:3:1:0", "Msg_Modem:3:0:0",
                                                 "Msg_Modem:3:0:0"}));
  for (const char* path : {"/tmp/jobCut-1-2", "/tmp/jobShort-1-2", "/tmp/jobLen-1-2"})
    EXPECT_EQ(file(path), "<missing>") << path;
}

TEST_F(ModemdJob, Ucs2JobSwitchesTheModemAndBack) {
  make_ready_modem();
  // UCS-2 text is stored as hex digits, four per character. 300 digits exceed the 280 of a single
  // message and are cut into 256 and 44.
  queue_job("/tmp/jobC-1-2", 2, std::string(300, 'A'), {"5"});
  run_queue();
  std::vector<std::string> c = port_.commands();
  // Two commands switch to UCS-2, two AT+CMGS send the parts, and two switch back. The message
  // bodies are not counted here.
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 2),
            (std::vector<std::string>{"AT+CSMP=1,167,0,8", "AT+CSCS=\"HEX\""}));
  EXPECT_EQ(std::vector<std::string>(c.end() - 2, c.end()),
            (std::vector<std::string>{"AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\""}));
  std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 2u);
  // The header is hex as well: "(1of2)" has six characters and so takes 24 digits.
  EXPECT_EQ(t[0].substr(0, 24), "00280031006F006600320029");
  EXPECT_EQ(t[1].substr(0, 24), "00280032006F006600320029");
}

TEST_F(ModemdJob, RestartResumesAfterTheLastCompletedNumber) {
  make_ready_modem();
  // 12 + 2 + 50 x n: the third number record of the first job starts at 114.
  smsgw::link::JobFile job{3, 0, "hi", {"1", "2", "3"}};
  write_file("/tmp/jobD-1-2", *smsgw::link::encode_job_file(job));
  job.numbers = {"7"};
  write_file("/tmp/jobE-1-2", *smsgw::link::encode_job_file(job));
  write_file(unfinished_jobs_path(modem_->index), "/tmp/jobD-1-2\n/tmp/jobE-1-2\n");
  // Position 114 is 12 + 2 + 2 x 50, so two numbers of jobD are done and only "3" is left. The
  // second line names the job the position belongs to, and jobE therefore starts at its first
  // number.
  write_file(resume_position_path(modem_->index), "114\n/tmp/jobD-1-2\n");
  // The files of another modem's driver are not this driver's jobs.
  write_file("/tmp/jobX-1-2", *smsgw::link::encode_job_file({1, 0, "hi", {"9"}}));
  write_file(kUnfinishedJobsPath, "/tmp/jobX-1-2\n");
  write_file(kResumePositionPath, "64\n/tmp/jobX-1-2\n");
  process_unfinished_jobs(modem_->index, modem_->queue);
  run_queue();
  EXPECT_EQ(port_.commands(), (std::vector<std::string>{"AT+CMGS=3", "AT+CMGS=7"}));

  // A new root removes the files of the first half. TearDown also destroys the modem, so it has to
  // be made again.
  ModemdDialogue::TearDown();
  ModemdDialogue::SetUp();
  make_ready_modem();
  write_file("/tmp/jobE-1-2", *smsgw::link::encode_job_file(job));
  write_file(unfinished_jobs_path(modem_->index), "/tmp/jobE-1-2\n");
  write_file(resume_position_path(modem_->index), "114\n/tmp/jobD-1-2\n");
  process_unfinished_jobs(modem_->index, modem_->queue);
  run_queue();
  EXPECT_EQ(port_.commands(), std::vector<std::string>{"AT+CMGS=7"})
      << "a position saved for another job is not applied";
}

TEST_F(ModemdJob, PositionIsSavedAfterEveryNumber) {
  make_ready_modem();
  queue_job("/tmp/jobF-1-2", 0, "hi", {"1", "2"});
  modem_->send_new_sms();
  // The first record ends at 12 + 2 + 50 = 64, where the next one begins. The name is saved along
  // with it so that a restart can tell whose position it is.
  EXPECT_EQ(file(resume_position_path(modem_->index)), "64\n/tmp/jobF-1-2\n");
  EXPECT_EQ(modem_->queue.head().numbers_done, 1);
}

TEST_F(ModemdJob, PauseToggleSetsTheJobAsideAndBack) {
  make_ready_modem();
  queue_job("/tmp/jobG-1-2", 0, "hi", {"1", "2", "3"});
  modem_->send_new_sms();
  // The first toggle takes the half-done job off the queue and reports 4294967295 in the id field,
  // which is -1 as an unsigned 32-bit value.
  modem_->pause_toggle();
  EXPECT_TRUE(modem_->queue.empty());
  EXPECT_EQ(peers_.ld.back(), "Msg_Modem:3:1:4294967295");
  modem_->pause_toggle();
  run_queue();
  // After the second toggle the job goes on at its second number; number 1 is not sent again.
  EXPECT_EQ(port_.commands(), (std::vector<std::string>{"AT+CMGS=1", "AT+CMGS=2", "AT+CMGS=3"}));
  EXPECT_EQ(peers_.ld.back(), "Msg_Modem:3:1:0");
}

TEST_F(ModemdJob, DirectMessageWaitsForTheSim) {
  make_ready_modem();
  modem_->sim.ready = false;
  modem_->on_command_datagram("message 9^|^+4917^|^0^|^2^|^Hi");
  EXPECT_TRUE(modem_->pending_sms.in_use);
  EXPECT_TRUE(port_.lines().empty());
  // The indication must be read first: it marks the SIM ready again, and only then can the kept
  // message go out.
  modem_->check_sim_status("\r\n+WIND: 4\r\n");
  modem_->complete_pending_sms();
  EXPECT_EQ(port_.lines(), (std::vector<std::string>{"AT+CMGS=+4917", "TEXT:Hi"}));
  EXPECT_EQ(peers_.ld.back(), "Msg_Modem:3:1:9");
  EXPECT_FALSE(modem_->pending_sms.in_use);
}

TEST_F(ModemdJob, SimLostMidJobKeepsTheRestPending) {
  make_ready_modem();
  port_.set_responder([](const std::string& line) {
    // The SIM vanishes where the prompt for the text was due, so number 2 has been dialled but its
    // text was never sent.
    if (line == "AT+CMGS=2") return std::string("\r\n+WIND: 0\r\n");
    return ScriptedModem::default_answer(line);
  });
  queue_job("/tmp/jobH-1-2", 0, "hi", {"1", "2", "3"});
  modem_->send_new_sms();
  modem_->send_new_sms();
  EXPECT_FALSE(modem_->sim.ready);
  ASSERT_TRUE(modem_->pending_sms.in_use);
  EXPECT_EQ(modem_->pending_sms.number, "2");
  // Without the default answers the second try at number 2 would lose the SIM again.
  port_.set_responder(ScriptedModem::default_answer);
  modem_->check_sim_status("\r\n+WIND: 4\r\n");
  modem_->complete_pending_sms();
  run_queue();
  std::vector<std::string> c = port_.commands();
  // Number 2 appears twice because the command is repeated, yet only three texts went out.
  // complete_pending_sms sends the kept number, and the queue then goes on with 3.
  EXPECT_EQ(c, (std::vector<std::string>{"AT+CMGS=1", "AT+CMGS=2", "AT+CMGS=2", "AT+CMGS=3"}));
  EXPECT_EQ(texts().size(), 3u) << "every number once";
  EXPECT_EQ(peers_.ld.back(), "Msg_Modem:3:1:0");
}

TEST_F(ModemdJob, DirectMessageWhileANumberWaitsForTheSimLeavesThatNumberPending) {
  make_ready_modem();
  port_.set_responder([](const std::string& line) {
    if (line == "AT+CMGS=2") return std::string("\r\n+WIND: 0\r\n");
    return ScriptedModem::default_answer(line);
  });
  queue_job("/tmp/jobK-1-2", 0, "hi", {"1", "2"});
  modem_->send_new_sms();
  modem_->send_new_sms();
  ASSERT_TRUE(modem_->pending_sms.in_use);
  // There is one pending slot and number 2 holds it. The direct message is therefore reported with
  // -1 and dropped, and the slot is not overwritten; +4917 never appears among the commands below.
  modem_->on_command_datagram("message 9^|^+4917^|^0^|^2^|^Hi");
  EXPECT_EQ(peers_.ld.back(), "Msg_Modem:3:-1:9") << "reported unsent";
  port_.set_responder(ScriptedModem::default_answer);
  modem_->check_sim_status("\r\n+WIND: 4\r\n");
  modem_->complete_pending_sms();
  run_queue();
  EXPECT_EQ(port_.commands(), (std::vector<std::string>{"AT+CMGS=1", "AT+CMGS=2", "AT+CMGS=2"}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"hi", "hi"})) << "number 2 is not lost";
}

TEST_F(ModemdJob, LoopBackMessageGoesOutInSevenBitText) {
  make_ready_modem();
  // The modem starts out in UCS-2, so the plain text needs a switch before it and a switch back
  // after it.
  modem_->charsets.own = 2;
  modem_->charsets.active = 2;
  write_file("/var/config/mdm3_initstrings", "status=enable\nsim_number=+49 170 99\n");
  modem_->send_loopback_sms();
  EXPECT_EQ(port_.lines(),
            (std::vector<std::string>{"AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\"", "AT+CMGS=+4917099",
                                      "TEXT:TIMESETTINGS_LOOP_BACK_MSG", "AT+CSMP=1,167,0,8",
                                      "AT+CSCS=\"HEX\""}));
  EXPECT_EQ(modem_->charset_state(), CharsetState::kOwn);

  port_.clear();
  // The file is read on each call, so the new value takes effect without a restart. No digits
  // means that not even the character set is switched.
  write_file("/var/config/mdm3_initstrings", "status=enable\nsim_number=none\n");
  modem_->send_loopback_sms();
  EXPECT_TRUE(port_.lines().empty()) << "a SIM number without digits sends nothing";
}

TEST_F(ModemdJob, DirectMessageSwitchStaysWhileTheDispatcherHandsOutItsEncoding) {
  make_ready_modem();
  // The modem reads the dispatcher's current encoding through this pointer. While it equals that
  // of the direct message, switching back would only cost another switch for the next one.
  int32_t handed_out = 2;
  modem_->charsets.handed_out = &handed_out;
  modem_->on_command_datagram("message 5^|^77^|^2^|^8^|^00480069");
  EXPECT_EQ(modem_->charset_state(), CharsetState::kDirect);
  EXPECT_EQ(peers_.ld.back(), "Msg_Modem:3:1:5");
  port_.clear();
  modem_->end_direct_charset();
  EXPECT_TRUE(port_.lines().empty()) << "more UCS-2 direct messages may follow";
  handed_out = -1;
  modem_->end_direct_charset();
  EXPECT_EQ(port_.commands(),
            (std::vector<std::string>{"AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\""}));
  EXPECT_EQ(modem_->charset_state(), CharsetState::kOwn);
}

TEST_F(ModemdJob, CommandsChangeTheDriver) {
  make_ready_modem();
  // The explicit length of 32 keeps the three NUL bytes after the 29 characters, as in a padded
  // datagram. They must not become part of the stored command.
  modem_->on_command_datagram(std::string("cmd sig_strength_cmd AT+CSQ=1\0\0\0", 32));
  EXPECT_EQ(modem_->sim.signal_command, "AT+CSQ=1");
  // A value that is no AT command is ignored and the earlier one stays.
  modem_->on_command_datagram("cmd sig_strength_cmd csq");
  EXPECT_EQ(modem_->sim.signal_command, "AT+CSQ=1");
  modem_->on_command_datagram("cmd set_international_num_dial 10");
  EXPECT_EQ(modem_->max_digits, 10);
}

}  // namespace
}  // namespace modemd::test
