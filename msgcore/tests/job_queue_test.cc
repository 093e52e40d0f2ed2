/*
 * Tests the pending-job queue by itself and then behind the send path, each time on a database in
 * a temporary root. A job comes in as a file, becomes a row of job_table, is picked by best() and
 * leaves when finish() deletes its row; the counters and the urgent flags in shared memory follow
 * the rows and are rebuilt from them at a start. In the send path a job sent while handoff_flag is
 * 1 is queued, and a "P_JB" request takes the next one. What the dispatcher would be told is read
 * from the other end of the FIFO.
 */
#include "msgcore/job_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "common-quillon/link/job_file.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "msgcore/send_path.h"
#include "msgcore/tests/send_path_fixture.h"

namespace msgcore {
namespace {

// Each number in the list ends with its own ^|^, the last one too.
std::string job_text(const std::string& message, const std::string& numbers = "1^|^") {
  return build_submitted_job(SubmittedJob{"admin", 0, message, numbers, "", ""});
}

// A private segment stands in for key 12, so that tests running side by
// side do not share flags.
smsgw::link::SharedMemory private_flags() {
  // IPC_PRIVATE gives a new segment at each call. A System V segment outlives its handles and the
  // process, so the fixtures have to remove it themselves.
  return *smsgw::link::SharedMemory::create(IPC_PRIVATE, smsgw::link::kUrgentFlagsSize, 0600);
}

// Holds one open queue. Calling close_queue and then open_queue acts as a restart: the database
// stays in the root while the flag segment is new, so flags seen afterwards can only come from the
// rows.
class Queue : public testing_support::TempRoot {
 protected:
  void SetUp() override {
    TempRoot::SetUp();
    open_queue();
  }
  void TearDown() override {
    // The queue is closed before the base class cleans up the root in which its database lies.
    close_queue();
    TempRoot::TearDown();
  }
  void open_queue() {
    std::string error;
    auto store = PendingJobsStore::open(error);
    ASSERT_TRUE(store) << error;
    queue = JobQueue::start(std::move(store), 4, private_flags());
    ASSERT_TRUE(queue);
  }
  void close_queue() {
    // The segment is reached through the queue and so has to be removed before the queue is
    // dropped. The check lets TearDown run after a failed open.
    if (queue) queue->flags().remove();
    queue.reset();
  }
  bool flag(int modem_index) { return smsgw::link::urgent_flag(queue->flags(), modem_index); }
  // Writes the job file and queues it. The end of the path carries the routing: in
  // /tmp/fileD-0-2-3 the 2 is the modem index, where 0 means any modem, and the 3 is the priority,
  // with 3 as urgent.
  QueueResult put(const std::string& path, const std::string& text) {
    write(path, text);
    return queue->queue("send-sms " + path, path, true);
  }
  std::unique_ptr<JobQueue> queue;
};

TEST_F(Queue, SizeLimitsAndBadFilesQueueNothing) {
  struct Case {
    const char* what;
    std::string text;
    QueueResult result;
  } cases[] = {
      {"empty", "", QueueResult::bad_size},
      {"5121 bytes", std::string(5121, 'x'), QueueResult::bad_size},
      {"not a job file", "hello", QueueResult::bad_job},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(put("/tmp/fileA-0-0-2", c.text), c.result) << c.what;
    // A file refused for its size or content is removed, so it cannot be offered again.
    EXPECT_FALSE(exists("/tmp/fileA-0-0-2")) << c.what;
  }
  EXPECT_EQ(queue->counters().total, 0);
  size_t base = job_text(std::string(5000, 'm')).size();
  // Sizes the message so that the whole text has 5120 characters, the largest size accepted. The
  // text around the message takes base - 5000; if that were 40, the message would get 5080. This
  // holds as long as the surrounding text does not change with the message length, which the next
  // assertion checks.
  std::string exactly = job_text(std::string(5000 + 5120 - base, 'm'));
  ASSERT_EQ(exactly.size(), 5120u);
  EXPECT_EQ(put("/tmp/fileA-0-0-2", exactly), QueueResult::queued);
  EXPECT_EQ(queue->counters().total, 1);
  EXPECT_EQ(*read("/var/run/job_stats_file"), "1\n0\n1\n0\n0\n0");
  EXPECT_EQ(*read("/var/run/query"), PendingJobsStore::insert_sql());
}

// A request names its job path: what is there and not a plain file is
// neither read, waited on, followed nor queued.
TEST_F(Queue, PathsThatNameNoPlainFileQueueNothing) {
  write("/tmp/target", job_text("not mine"));
  ASSERT_EQ(::symlink(host("/tmp/target").c_str(), host("/tmp/fileL-0-0-2").c_str()), 0);
  // A plain open of a FIFO for reading waits for a writer, so a queue that opened it that way
  // would hang here.
  ASSERT_EQ(::mkfifo(host("/tmp/fileF-0-0-2").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(host("/tmp/fileD-0-0-2").c_str(), 0700), 0);
  // Nothing was created at the fileM path; a missing file gives the same result as the others.
  for (const char* path : {"/tmp/fileL-0-0-2", "/tmp/fileF-0-0-2", "/tmp/fileD-0-0-2", "/tmp/fileM-0-0-2"})
    EXPECT_EQ(queue->queue(std::string("send-sms ") + path, path, true), QueueResult::unreadable) << path;
  EXPECT_EQ(queue->counters().total, 0);
  EXPECT_EQ(read("/tmp/target"), job_text("not mine")) << "the link's target is left alone";
  EXPECT_FALSE(exists("/tmp/fileL-0-0-2")) << "the link itself goes, as a bad job file does";
  EXPECT_FALSE(exists("/tmp/fileF-0-0-2"));
}

TEST_F(Queue, BestIsHighestPriorityThenOldestAndRespectsTheModemMask) {
  ASSERT_EQ(put("/tmp/fileA-0-0-2", job_text("old normal")), QueueResult::queued);
  ASSERT_EQ(put("/tmp/fileB-0-0-2", job_text("new normal")), QueueResult::queued);
  ASSERT_EQ(put("/tmp/fileC-0-0-3", job_text("urgent")), QueueResult::queued);
  ASSERT_EQ(put("/tmp/fileD-0-2-3", job_text("urgent for modem 2")), QueueResult::queued);
  // Urgent jobs are counted by modem index: fileC counts for slot 0, the any-modem slot, and fileD
  // for modem 2.
  EXPECT_EQ(queue->urgent_count(0), 1);
  EXPECT_TRUE(flag(0));
  EXPECT_TRUE(flag(2));
  EXPECT_FALSE(flag(1));

  // Bit k of the mask admits rows with modem index k, so 1 admits only rows that are bound to no
  // modem.
  const uint32_t any_modem = 1;  // what a load-balancer request may take
  std::vector<std::string> order;
  // best() only picks a row; finish() deletes it and so lets the loop move on. The loop ends with
  // one row still stored, because the job for modem 2 does not fit the mask.
  while (auto row = queue->best(any_modem, 3, 0)) {
    order.push_back(parse_submitted_job(row->data)->message);
    ASSERT_TRUE(queue->finish(*row));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"urgent", "old normal", "new normal"}));
  EXPECT_EQ(queue->counters().total, 1);  // the modem-bound job stays
  EXPECT_FALSE(flag(0));
  EXPECT_TRUE(flag(2));
  auto bound = queue->best(1u << 2, 3, 0);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->modem_index, 2);
  EXPECT_TRUE(queue->finish(*bound));
  EXPECT_FALSE(queue->finish(*bound));  // exactly one row goes
  EXPECT_EQ(*read("/var/run/job_stats_file"), "0\n0\n0\n0\n0\n0");
}

TEST_F(Queue, CancelOneLevelRecountsTheRest) {
  ASSERT_EQ(put("/tmp/fileA-0-1-3", job_text("u1")), QueueResult::queued);
  ASSERT_EQ(put("/tmp/fileB-0-0-3", job_text("u2")), QueueResult::queued);
  ASSERT_EQ(put("/tmp/fileC-0-0-1", job_text("low")), QueueResult::queued);
  EXPECT_EQ(queue->cancel(-1), "ERROR");
  EXPECT_EQ(queue->counters().total, 3);
  EXPECT_EQ(queue->cancel(3), "SUCCESS");
  EXPECT_EQ(queue->counters().total, 1);
  EXPECT_EQ(queue->counters().by_priority[3], 0);
  EXPECT_EQ(queue->counters().by_priority[1], 1);
  EXPECT_FALSE(flag(1));
  // Level 0 stands for all levels: the job that is left has priority 1 and goes as well.
  EXPECT_EQ(queue->cancel(0), "SUCCESS");
  EXPECT_EQ(queue->counters().total, 0);
}

TEST_F(Queue, FullDatabaseRefusesJobsUntilOneLeaves) {
  ASSERT_EQ(put("/tmp/fileA-0-0-2", job_text("waiting")), QueueResult::queued);
  {  // another connection grows the file past its limit in one transaction
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(host(kPendingJobsPath).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "create table ballast (b blob); insert into ballast "
                               "values (zeroblob(11000000));", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // A job refused because the database is full loses its file, and the marker file tells others
  // about the state.
  EXPECT_EQ(put("/tmp/fileB-0-0-2", job_text("refused")), QueueResult::full);
  EXPECT_FALSE(exists("/tmp/fileB-0-0-2"));
  EXPECT_TRUE(exists(kJobFullPath));
  EXPECT_TRUE(queue->job_full());
  EXPECT_EQ(queue->counters().total, 1);
  auto row = queue->best(1, 3, 0);
  ASSERT_TRUE(row);
  // The ballast is still in the database, so it is the leaving of a row that ends the full state,
  // not a smaller file.
  ASSERT_TRUE(queue->finish(*row));
  EXPECT_FALSE(exists(kJobFullPath));
  EXPECT_FALSE(queue->job_full());
}

TEST_F(Queue, JobFileStaysWhenItsRowCannotBeStored) {
  {  // another connection takes the table away: the insert fails
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(host(kPendingJobsPath).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "drop table job_table", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  // Unlike a bad or refused job, one whose insert fails keeps its file, so the sender can try
  // again.
  EXPECT_EQ(put("/tmp/fileA-0-0-2", job_text("not lost")), QueueResult::sql_error);
  EXPECT_EQ(read("/tmp/fileA-0-0-2"), job_text("not lost"));
  EXPECT_EQ(queue->counters().total, 0);
}

TEST_F(Queue, RestartRebuildsCountersSoOldJobsAreTaken) {
  ASSERT_EQ(put("/tmp/fileA-0-0-2", job_text("left behind")), QueueResult::queued);
  ASSERT_EQ(put("/tmp/fileB-0-3-3", job_text("urgent left")), QueueResult::queued);
  close_queue();
  open_queue();
  EXPECT_EQ(queue->counters().total, 2);
  EXPECT_EQ(queue->counters().by_priority[2], 1);
  EXPECT_TRUE(flag(3));
  // The urgent job is bound to modem 3 and does not fit mask 1, so the normal one is taken in
  // spite of its lower priority.
  auto row = queue->best(1, 3, 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(parse_submitted_job(row->data)->message, "left behind");
}

// Every modem's urgent count and flag come back from the rows, the last
// modem's and the any-modem slot's too; modems with none stay clear.
TEST_F(Queue, RestartRebuildsTheUrgentFlagOfEveryModemUpToTheLast) {
  const char* files[] = {"/tmp/fileA-0-0-3", "/tmp/fileB-0-1-3", "/tmp/fileC-0-4-3",
                         "/tmp/fileD-0-4-3"};
  for (const char* file : files) ASSERT_EQ(put(file, job_text("urgent")), QueueResult::queued);
  close_queue();
  open_queue();
  // Indexed by modem, with slot 0 for any modem: one job each for 0 and 1, two for 4. Four modems
  // need five slots, so the loop has to include 4.
  const int want[] = {1, 1, 0, 0, 2};
  for (int modem = 0; modem <= 4; ++modem) {
    EXPECT_EQ(queue->urgent_count(modem), want[modem]) << modem;
    EXPECT_EQ(flag(modem), want[modem] > 0) << modem;
  }
  EXPECT_EQ(queue->counters().by_priority[3], 4);
  auto last = queue->best(1u << 4, 3, 0);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->modem_index, 4);
}

// The send path as msgcore runs it, with a FIFO standing in for the job
// dispatcher's end of the LD FIFO.
class SendPathQueue : public testing_support::TempRoot {
 protected:
  void SetUp() override {
    TempRoot::SetUp();
    // The reading end comes first: opening a FIFO for writing without a reader blocks or, in
    // non-blocking mode, fails.
    reader = smsgw::link::create_and_open_ld_fifo();
    ASSERT_TRUE(reader);
    state.ld_fifo = smsgw::link::initialize_ld_fifo("test");
    state.sql_sockfd = smsgw::unix_dgram_socket();
    state.modem_count = 4;
    std::string error;
    auto store = PendingJobsStore::open(error);
    ASSERT_TRUE(store) << error;
    path.use_queue(JobQueue::start(std::move(store), 4, private_flags()));
    ASSERT_TRUE(path.queue());
  }
  void TearDown() override {
    // The segment is removed while the queue that leads to it still exists; the queue then goes
    // before the root does.
    path.queue()->flags().remove();
    path.use_queue(nullptr);
    TempRoot::TearDown();
  }
  // Returns the lines that have arrived since the last call. Tests also call it when nothing was
  // written, so the reading end must not block; read then gives no bytes and the list is empty.
  std::vector<std::string> lines() {
    char buf[4096];
    ssize_t n = ::read(reader.get(), buf, sizeof buf);
    if (n > 0) ld.feed(std::string_view(buf, n));
    return ld.take_lines();
  }
  void send(const std::string& file, const std::string& text, bool api = false) {
    write(file, text);
    reply = path.handle_send_request(std::string("send-sms ") + (api ? "api " : "") + file);
  }
  // Reports all four modems and the any-modem slot as free, so no waiting job is held back by its
  // modem.
  void p_jb() { path.handle_job_request(smsgw::link::build_job_request({1, 1, 1, 1}, true)); }
  // Returns a text that names the path when the job file is missing or unreadable, so a failed
  // comparison shows which file was expected.
  std::string message_of(const std::string& job_path) {
    auto job = smsgw::link::parse_job_file(read(job_path).value_or(""));
    return job ? job->text : "(no job file at " + job_path + ")";
  }

  ServerState state;
  SendPath path{state};
  smsgw::UniqueFd reader;
  smsgw::link::LdLineReader ld;
  std::string reply;
};

TEST_F(SendPathQueue, QueuedWhileOutstandingAndTakenByPriorityAfterPJB) {
  send("/tmp/fileA-0-0-2", job_text("first"));
  // With nothing outstanding the job goes straight to the dispatcher and the reply is empty; a job
  // that is queued is answered with OK.
  EXPECT_EQ(reply, "");
  EXPECT_EQ(state.handoff_flag, 1);
  auto first = lines();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(message_of(first[0]), "first");

  send("/tmp/fileB-0-0-2", job_text("normal 1"));
  EXPECT_EQ(reply, "OK");
  send("/tmp/fileC-0-0-2", job_text("normal 2"));
  send("/tmp/fileD-0-0-3", job_text("it's urgent"));
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(path.queue()->counters().total, 3);

  std::vector<std::string> messages;
  // Each request takes exactly one job, even with several waiting.
  for (int i = 0; i < 3; ++i) {
    p_jb();
    auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    messages.push_back(message_of(got[0]));
    EXPECT_EQ(state.handoff_flag, 1);
  }
  // The urgent job overtakes the two older ones, and its apostrophe comes out as a backquote.
  EXPECT_EQ(messages, (std::vector<std::string>{"it`s urgent", "normal 1", "normal 2"}));
  p_jb();
  EXPECT_EQ(lines(), std::vector<std::string>{"NOJOBS 0"});
  EXPECT_EQ(state.handoff_flag, 1);
  // The last number counts the jobs handed to the dispatcher: the direct one and three from the
  // queue make 4.
  EXPECT_EQ(*read("/var/run/job_stats_file"), "0\n0\n0\n0\n0\n4");
}

TEST_F(SendPathQueue, ModemMapDecidesWhatIsTaken) {
  state.handoff_flag = 1;
  send("/tmp/fileA-0-2-2", job_text("for modem 2"));
  // Modem 2 (byte 1) busy, any-modem slot free: nothing fits.
  path.handle_job_request(smsgw::link::build_job_request({true, false, true, true}, true));
  EXPECT_EQ(lines(), std::vector<std::string>{"NOJOBS 0"});
  // Now modem 2 alone is free, which is enough for a job bound to it.
  path.handle_job_request(smsgw::link::build_job_request({false, true, false, false}, false));
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  // The new job file has another name but keeps modem 2 and priority 2 at its end.
  EXPECT_TRUE(got[0].ends_with("-2-2")) << got[0];
}

TEST_F(SendPathQueue, ApiJobKeepsItsMarkThroughTheQueue) {
  state.handoff_flag = 1;
  send("/tmp/fileA-31-0-2", job_text("api job"), true);
  EXPECT_EQ(reply, "OK");
  p_jb();
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  // The job file is written anew for the dispatcher; the "api" word moves in front of its path and
  // the numbers at the end stay.
  EXPECT_TRUE(got[0].starts_with("api /tmp/file")) << got[0];
  EXPECT_TRUE(got[0].ends_with("-31-0-2")) << got[0];
}

// An announcement that cannot be written loses nothing: the job waits in
// the queue (no job file, no outbox record yet) and goes out on a later
// "P_JB" once the dispatcher reads again.
TEST_F(SendPathQueue, JobWhoseAnnouncementFailsWaitsInTheQueue) {
  ::signal(SIGPIPE, SIG_IGN);
  // The two ways to break the link: with reader_gone the far end is closed and the write itself
  // fails, otherwise the send path has no descriptor. SIGPIPE is ignored above because such a
  // write would end the process.
  struct Case {
    const char* what;
    bool reader_gone;  // else no FIFO descriptor at all
    bool queued_first;
  } cases[] = {
      {"direct send, no FIFO", false, false},
      {"direct send, dispatcher gone", true, false},
      {"queued job, dispatcher gone", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.handoff_flag = c.queued_first ? 1 : 0;
    if (c.queued_first) send("/tmp/fileA-0-0-2", job_text("kept"));
    // Keeps the descriptor open while the send path is without it, so that the same one can be put
    // back.
    smsgw::UniqueFd writer;
    if (c.reader_gone)
      reader.reset();
    else
      writer = std::move(state.ld_fifo);
    if (c.queued_first)
      p_jb();
    else
      send("/tmp/fileA-0-0-2", job_text("kept"));
    // The count is 1 on both routes: a direct send that could not be announced has been put into
    // the queue, and a queued job has kept its row.
    EXPECT_EQ(path.queue()->counters().total, 1);
    EXPECT_FALSE(outbox_add());
    EXPECT_EQ(count_files("/tmp"), 0);
    EXPECT_EQ(count_files("/var/tmp"), 0);

    if (c.reader_gone)
      reader = smsgw::link::create_and_open_ld_fifo();
    else
      state.ld_fifo = std::move(writer);
    p_jb();
    auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(message_of(got[0]), "kept");
    auto add = outbox_add();
    ASSERT_TRUE(add);
    EXPECT_EQ(path.queue()->counters().total, 0);
    std::filesystem::remove(host(got[0]));
    // The outbox record has four characters before the path and one after it, hence substr(4, size
    // - 5). Both files must go, as the next round expects empty directories.
    std::filesystem::remove(host(add->substr(4, add->size() - 5)));  // the outbox store's part
  }
}

// A job whose job file cannot be written (here /tmp is gone) waits in the
// queue, whether it was sent directly or taken from the queue.
TEST_F(SendPathQueue, JobWhoseFilesCannotBeWrittenWaitsInTheQueue) {
  for (bool queued_first : {false, true}) {
    SCOPED_TRACE(queued_first ? "queued job" : "direct send");
    state.handoff_flag = queued_first ? 1 : 0;
    // The job comes from /var/tmp, since /tmp is about to disappear.
    if (queued_first) send("/var/tmp/fileA-0-0-2", job_text("kept"));
    std::filesystem::rename(host("/tmp"), host("/tmp.away"));
    // A plain file in place of the directory makes each attempt to create something below /tmp
    // fail.
    write("/tmp", "");
    if (queued_first) {
      p_jb();
      EXPECT_EQ(lines(), std::vector<std::string>{"NOJOBS 0"});
    } else {
      send("/var/tmp/fileA-0-0-2", job_text("kept"));
      EXPECT_TRUE(lines().empty());
    }
    EXPECT_EQ(path.queue()->counters().total, 1);
    EXPECT_FALSE(outbox_add());
    // The job's own file is gone too: by now the row is the one place that holds the job.
    EXPECT_EQ(count_files("/var/tmp"), 0);

    // The plain file has to go first, as a directory cannot be renamed onto it.
    std::filesystem::remove(host("/tmp"));
    std::filesystem::rename(host("/tmp.away"), host("/tmp"));
    p_jb();
    auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(message_of(got[0]), "kept");
    EXPECT_EQ(path.queue()->counters().total, 0);
    auto add = outbox_add();
    ASSERT_TRUE(add);
    std::filesystem::remove(host(got[0]));
    std::filesystem::remove(host(add->substr(4, add->size() - 5)));
  }
}

// A job for the load balancer that cannot be sent to it keeps its row
// (and leaves no files behind); the dispatcher can take it later.
TEST_F(SendPathQueue, JobTheLoadBalancerCannotBeGivenKeepsItsRow) {
  state.handoff_flag = 1;
  send("/tmp/fileA-0-0-2", job_text("kept"));
  ASSERT_FALSE(state.lb_fd);  // no socket towards the load balancer
  path.create_job_from_pending_jobs(1);
  EXPECT_EQ(path.queue()->counters().total, 1);
  EXPECT_EQ(count_files("/tmp"), 0);
  EXPECT_EQ(count_files("/var/tmp"), 0);
  // The failed attempt did not use the job up: the dispatcher's next request gets the same row.
  p_jb();
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(message_of(got[0]), "kept");
}

// A job handed on whose row cannot be deleted is not handed on again.
TEST_F(SendPathQueue, JobWhoseRowCannotBeDeletedGoesOutOnce) {
  // Runs one statement over a connection of its own and closes it, as another process would. A
  // failed assertion leaves only this lambda.
  auto run_sql = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(host(kPendingJobsPath).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  };
  state.handoff_flag = 1;
  send("/tmp/fileA-0-0-2", job_text("once"));
  // The trigger aborts each delete on the table while reads still work, so the job can be picked
  // and announced but its row stays.
  run_sql("create trigger keep before delete on job_table begin select raise(abort, 'kept'); end");
  p_jb();
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(message_of(got[0]), "once");
  p_jb();
  // The row is still stored, yet the job counts as handed on and is not offered again.
  EXPECT_EQ(lines(), std::vector<std::string>{"NOJOBS 0"});
  run_sql("drop trigger keep");
  p_jb();
  // Once deletes work, the leftover row is removed without a second announcement, and the count
  // falls to 0.
  EXPECT_EQ(lines(), std::vector<std::string>{"NOJOBS 0"});
  EXPECT_EQ(path.queue()->counters().total, 0);
}

TEST_F(SendPathQueue, DeferredBroadcastsGoThroughTheTriggerRunner) {
  state.handoff_flag = 1;
  write("/var/run/pending_jobs-0-0-2", "0)|(3)|(0)|(5)|(555)|(alarm)|(Team]|[");
  ASSERT_EQ(path.queue_broadcast("ISABROADCASTTRIGGER admin 2", "/var/run/pending_jobs-0-0-2"),
            QueueResult::queued);
  // Without a trigger processor the row waits.
  p_jb();
  EXPECT_EQ(lines(), std::vector<std::string>{"NOJOBS 0"});
  EXPECT_EQ(path.queue()->counters().total, 1);

  std::string seen_file, seen_data;
  // The runner gets the row and a file with its data, and returns the job file to announce. The
  // file is read inside the call, because only its name is kept for later.
  path.run_broadcast = [&](ServerState&, const JobRow& row, std::string_view file, bool lb) {
    seen_file = file;
    seen_data = *read(std::string(file));
    EXPECT_FALSE(lb);
    EXPECT_EQ(row.header, "ISABROADCASTTRIGGER admin 2");
    return BroadcastJob{std::string("/tmp/fileBc-0-0-2"), false, ""};
  };
  p_jb();
  EXPECT_EQ(lines(), std::vector<std::string>{"ISABROADCASTTRIGGER 0 /tmp/fileBc-0-0-2"});
  EXPECT_EQ(seen_file, "/var/tmp/ISABROADCASTTRIGGER");
  EXPECT_EQ(seen_data, "0)|(3)|(0)|(5)|(555)|(alarm)|(Team]|[");
  EXPECT_EQ(path.queue()->counters().total, 0);

  // An announcement that cannot be written keeps the row for the next take.
  write("/var/run/pending_jobs-0-0-2", "again");
  ASSERT_EQ(path.queue_broadcast("ISABROADCASTTRIGGER admin 2", "/var/run/pending_jobs-0-0-2"),
            QueueResult::queued);
  // Taking the descriptor away makes the announcement fail after the row was picked; the row must
  // survive this and go out once the descriptor is back.
  smsgw::UniqueFd writer = std::move(state.ld_fifo);
  p_jb();
  EXPECT_EQ(path.queue()->counters().total, 1);
  state.ld_fifo = std::move(writer);
  p_jb();
  EXPECT_EQ(lines(), std::vector<std::string>{"ISABROADCASTTRIGGER 0 /tmp/fileBc-0-0-2"});
  EXPECT_EQ(path.queue()->counters().total, 0);
}

}  // namespace
}  // namespace msgcore
