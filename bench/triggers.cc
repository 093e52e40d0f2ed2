// The trigger processor's costs against the work beside which they run:
//  - a received message that matches no trigger, with 100 broadcast
//    triggers and the five action triggers loaded: the lookup against the
//    same message's hand-off to the inbox store;
//  - a broadcast trigger to groups covering 20,000 entries (job file,
//    outbox record, announcement) against the expansion of a send to
//    "__ALL__" of the same 20,000-entry book.
// Both sides of each pair run in one loop, alternating, so that a machine
// whose load changes slows both alike; the counter "ratio" is the first
// side's time over the second's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/msgcore_book_fixture.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/shared_memory.h"
#include "common-quillon/link/trigger_file.h"
#include "common-quillon/root_path.h"
#include "msgcore/peers.h"
#include "msgcore/send_expansion.h"
#include "msgcore/send_files.h"
#include "msgcore/send_path.h"
#include "msgcore/triggers.h"

namespace {

namespace link = smsgw::link;
using Clock = std::chrono::steady_clock;

using msgcore_bench::BenchRoot;

// Gives both benchmarks the same trigger load. All 100 broadcast triggers share the given groups
// and differ only in number, so trigger 7 pairs the word ALARM7 with the text "Fire in hall 7".
// Both callers write these files before they construct Triggers.
void load_lists(const BenchRoot& root, const std::vector<std::string>& groups) {
  std::vector<std::string> broadcasts;
  for (int i = 0; i < 100; ++i)
    broadcasts.push_back(link::build_broadcast_trigger(
        {0, 2, "ALARM" + std::to_string(i), "Fire in hall " + std::to_string(i), groups, false, {}}));
  root.write(link::kBroadcastTriggersWorkingPath, link::build_trigger_file(broadcasts));
  std::vector<std::string> actions;
  for (const char* name : link::kActionNames)
    actions.push_back(link::build_action_trigger({0, name, name, true}));
  root.write(link::kActionTriggersWorkingPath, link::build_trigger_file(actions));
  // The other two lists are written empty, so neither benchmark has senders or preconfigured
  // messages from them.
  root.write(link::kAuthenticatedSendersWorkingPath, "");
  root.write(link::kPreconfiguredMessagesWorkingPath, "");
}

// Builds a 52-byte header of NULs with '0' in byte 1 and the sender from byte 2, then appends the
// text at offset 52. The 11 characters of "+4917012345" fill bytes 2 to 12. A sender of more than
// 50 characters would lengthen the header and push the text off its offset.
std::string received_record(const std::string& sender, const std::string& text) {
  std::string record(52, '\0');
  record[1] = '0';
  record.replace(2, sender.size(), sender);
  return record + text;
}

void BM_LookupOverInboxHandOff(benchmark::State& state) {
  BenchRoot root;
  smsgw::set_debug_to_stderr(false);
  load_lists(root, {"oncall"});
  msgcore::ServerState s;
  // The receiving socket is bound before the first hand-off, so the datagrams have somewhere to
  // go.
  auto inbox = smsgw::unix_dgram_bind("/var/run/INBOXSQL_SMS");
  s.inboxsql_sockfd = smsgw::unix_dgram_socket();
  msgcore::Triggers triggers(s);
  const std::string datagram = "SMSG^|^+4917012345^|^26/12/21^|^04:05:06^|^Meeting moved to "
                               "room 4, see you there^|^0^|^";
  const std::string record = received_record("+4917012345", "Meeting moved to room 4, see you there");
  Clock::duration looking{}, handing{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    (void)msgcore::send_sms_to_inbox(s, datagram);
    auto t1 = Clock::now();
    if (triggers.getactionobject(record, 1) != msgcore::TriggerAction::nothing)
      state.SkipWithError("the message matched a trigger");
    auto t2 = Clock::now();
    // Emptied after t2, so the reading counts for neither side. Left unread, the datagrams would
    // pile up in the socket's bounded queue and disturb later sends.
    while (smsgw::wait_readable(inbox.get(), smsgw::milliseconds(0)))
      (void)smsgw::receive_datagram(inbox.get(), 1024);  // header and message
    handing += t1 - t0;
    looking += t2 - t1;
  }
  // Below 1 the lookup costs less than the hand-off.
  state.counters["ratio"] = static_cast<double>(looking.count()) / handing.count();
}
BENCHMARK(BM_LookupOverInboxHandOff);

void BM_BroadcastOverAllExpansion(benchmark::State& state) {
  BenchRoot root;
  smsgw::set_debug_to_stderr(false);
  msgcore::ServerState s;
  msgcore_bench::fill_book(s.book, 20000);
  std::vector<std::string> group_names;
  for (int g = 0; g < 10; ++g) {
    group_names.push_back("team" + std::to_string(g));
    s.groups.create(group_names.back());
  }
  // Deals the entries out in turn, so entry 23 joins team3. The ten groups are disjoint and
  // together cover the book, which gives the broadcast the same recipients as "__ALL__".
  size_t i = 0;
  for (const msgcore::Entry* e : s.book.ordered())
    (void)s.groups.add_member(group_names[i++ % group_names.size()], e);
  load_lists(root, group_names);
  // The read end comes first because opening a FIFO for writing waits, or fails when non-blocking,
  // while nobody reads it.
  auto reader = link::create_and_open_ld_fifo();
  s.ld_fifo = link::initialize_ld_fifo("bench");
  auto outbox = smsgw::unix_dgram_bind("/var/run/SQL_SMS");
  s.sql_sockfd = smsgw::unix_dgram_socket();
  msgcore::SendPath path(s);
  msgcore::Triggers triggers(s, &path);
  msgcore::SendContext context{s.book, s.groups, s.sql_sockfd.get()};
  // The word before the colon matches trigger 7, whose text is also the text of the "__ALL__" job
  // below, so both sides send the same message.
  const std::string record = received_record("Vodafone", "ALARM7:now");
  const std::string all =
      msgcore::build_submitted_job({"admin", 0, "Fire in hall 7", "__ALL__", "", ""});
  const std::string submitted = "/tmp/fileBench-0-0-2";
  // Clears what either side left behind, outside the timed spans. The FIFO loop ends when read
  // returns no bytes or an error. Each outbox datagram holds a path after 4 leading bytes and
  // before 1 final byte: one of 20 bytes yields a path of 15.
  auto drain = [&] {
    char buf[4096];
    while (::read(reader.get(), buf, sizeof buf) > 0) {
    }
    while (smsgw::wait_readable(outbox.get(), smsgw::milliseconds(0)))
      if (auto add = smsgw::receive_datagram(outbox.get(), 512))
        ::unlink(smsgw::root_path(add->bytes.substr(4, add->bytes.size() - 5)).c_str());
  };
  Clock::duration broadcasting{}, expanding{};
  for (auto _ : state) {
    // Reset before the clock starts, so each broadcast begins with the same flag value.
    s.handoff_flag = 0;
    auto t0 = Clock::now();
    if (triggers.getactionobject(record, 1) != msgcore::TriggerAction::broadcast ||
        triggers.last_broadcast() != msgcore::Triggers::BroadcastRun::sent)
      state.SkipWithError("no broadcast went out");
    auto t1 = Clock::now();
    ::unlink(smsgw::root_path(triggers.last_broadcast_path()).c_str());
    drain();
    // Written anew each round before t2, so the expansion's time includes the conversion of the
    // file but not its creation.
    root.write(submitted, all);
    auto t2 = Clock::now();
    (void)msgcore::convert_submitted_file(submitted);
    auto sent = msgcore::expand_send(context, submitted, false, false);
    auto t3 = Clock::now();
    if (sent.outcome != msgcore::ExpandOutcome::expanded) state.SkipWithError("expansion failed");
    ::unlink(smsgw::root_path(sent.job_path).c_str());
    drain();
    broadcasting += t1 - t0;
    expanding += t3 - t2;
  }
  state.counters["ratio"] = static_cast<double>(broadcasting.count()) / expanding.count();
  state.counters["numbers"] = 20000;
}
BENCHMARK(BM_BroadcastOverAllExpansion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
