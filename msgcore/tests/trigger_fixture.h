// A trigger processor on a temporary root: the send path with its queue,
// the LD FIFO read back, the trigger working copies, a small book with two
// groups, and helpers to build received messages.
#pragma once

#include <sys/ipc.h>

#include <string>
#include <vector>

#include "common-quillon/link/api_status_file.h"
#include "common-quillon/link/host_bytes.h"
#include "common-quillon/link/job_file.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/link/shared_memory.h"
#include "common-quillon/link/trigger_file.h"
#include "msgcore/send_formats.h"
#include "msgcore/send_path.h"
#include "msgcore/tests/send_path_fixture.h"
#include "msgcore/triggers.h"

namespace msgcore::testing_support {

namespace link = smsgw::link;

// Received messages go in through receive, and their effects are read back from the FIFO, the
// outbox socket, the job files and the working copies.
class TriggerRoot : public TempRoot {
 protected:
  void SetUp() override {
    // The root must exist first, since the paths used below are resolved under it.
    TempRoot::SetUp();
    // The read end comes first because opening a FIFO just for writing blocks, or fails with
    // ENXIO, while nobody has it open for reading.
    reader = link::create_and_open_ld_fifo();
    ASSERT_TRUE(reader);
    state.ld_fifo = link::initialize_ld_fifo("test");
    state.sql_sockfd = smsgw::unix_dgram_socket();
    state.modem_count = 4;
    std::string error;
    auto store = PendingJobsStore::open(error);
    ASSERT_TRUE(store) << error;
    // The 4 matches modem_count above. IPC_PRIVATE gives this fixture a new segment of its own, so
    // tests running side by side do not share urgent flags.
    path.use_queue(JobQueue::start(
        std::move(store), 4, *link::SharedMemory::create(IPC_PRIVATE, link::kUrgentFlagsSize, 0600)));
    ASSERT_TRUE(path.queue());
    // Triggers hold a pointer to the path, and the path calls back into the triggers for queued
    // broadcasts. Setting the callback here closes that circle once both objects exist.
    path.run_broadcast = [this](ServerState&, const JobRow& row, std::string_view file,
                                bool lb) { return triggers.run_queued_broadcast(row, file, lb); };
    write(link::kActionTriggersWorkingPath,
          link::build_trigger_file({action("ADDE", "ADDENTRY"), action("ADDG", "ADDGROUP"),
                                    action("PRE", "ADDPRECONFSMS"), action("DEL", "DELENTRY"),
                                    action("DELG", "DELGROUP")}));
    write(link::kBroadcastTriggersWorkingPath, "");
    write(link::kPreconfiguredMessagesWorkingPath, "");
    write(link::kAuthenticatedSendersWorkingPath, "");
    for (auto [name, number] : std::vector<std::pair<const char*, const char*>>{
             {"Anna", "+491111"}, {"Bob", "+492222"}, {"Cleo", "+493333"}}) {
      ASSERT_TRUE(state.book.add(name, number, "").entry);
    }
    // Anna and Bob are on call, and Bob is also a chief, so the two groups overlap in one number.
    // Cleo is in neither group.
    ASSERT_TRUE(state.groups.create("oncall").group);
    ASSERT_TRUE(state.groups.create("chiefs").group);
    (void)state.groups.add_member("oncall", state.book.find("Anna", "+491111"));
    (void)state.groups.add_member("oncall", state.book.find("Bob", "+492222"));
    (void)state.groups.add_member("chiefs", state.book.find("Bob", "+492222"));
  }
  void TearDown() override {
    // A System V segment outlives the process unless it is removed. That has to happen while the
    // queue is still reachable, and the queue is let go before its directory is deleted.
    path.queue()->flags().remove();
    path.use_queue(nullptr);
    TempRoot::TearDown();
  }

  static std::string action(const std::string& keyword, const std::string& name,
                            bool yes = false, int encoding = 0) {
    return link::build_action_trigger({encoding, keyword, name, yes});
  }
  static link::BroadcastTrigger alarm(bool yes = false) {
    // With yes set, the trigger also names Cleo as a contact, whose number the oncall group does
    // not supply.
    return link::BroadcastTrigger{0, 2, "ALARM", "Fire in hall 2", {"oncall"}, yes,
                                  yes ? std::vector<link::ContactRef>{{"Cleo", "+493333"}}
                                      : std::vector<link::ContactRef>{}};
  }
  void set_broadcasts(const std::vector<link::BroadcastTrigger>& list) {
    std::vector<std::string> texts;
    for (const auto& t : list) texts.push_back(link::build_broadcast_trigger(t));
    write(link::kBroadcastTriggersWorkingPath, link::build_trigger_file(texts));
  }
  // The trigger input record of a received SMS.
  static std::string sms(const std::string& sender, const std::string& text, int modem = 0,
                         char encoding = '0') {
    // This is the layout build_trigger_record produces. The modem is a raw byte, but the encoding
    // is a digit character. The sender may have at most 50 characters; a longer one would lengthen
    // the header and shift the text away from offset 52.
    std::string record(52, '\0');
    record[0] = static_cast<char>(modem);
    record[1] = encoding;
    record.replace(2, sender.size(), sender);
    return record + text;
  }
  TriggerAction receive(const std::string& sender, const std::string& text, int modem = 0,
                        char encoding = '0') {
    return triggers.getactionobject(sms(sender, text, modem, encoding), 1);
  }
  std::vector<std::string> lines() {
    char buf[4096];
    // One call reads at most 4096 bytes. At end of file or on an error nothing is fed, and the
    // result is whatever the line reader still had.
    ssize_t n = ::read(reader.get(), buf, sizeof buf);
    if (n > 0) ld.feed(std::string_view(buf, static_cast<size_t>(n)));
    return ld.take_lines();
  }
  void p_jb() { path.handle_job_request(link::build_job_request({1, 1, 1, 1}, true)); }
  std::vector<std::string> numbers_of(const std::string& job_path) {
    auto job = link::parse_job_file(read(job_path).value_or(""));
    // A missing or unreadable job file turns into a text with its path, so a failed comparison
    // shows which file was at fault.
    return job ? job->numbers : std::vector<std::string>{"(no job file " + job_path + ")"};
  }
  // The outbox record named by the next "add".
  std::optional<OutboxRecord> added_outbox_record() {
    auto add = outbox_add();
    // "add " and the NUL already take 5 bytes; with fewer, the length computed below would wrap
    // around. Each call consumes one datagram.
    if (!add || add->size() < 5) return std::nullopt;
    auto record = parse_outbox_record(read(add->substr(4, add->size() - 5)).value_or(""));
    if (!record) return std::nullopt;
    return *record;
  }
  std::vector<link::BroadcastTrigger> broadcasts() {
    std::vector<link::BroadcastTrigger> out;
    // Records are optional values, and the empty ones are skipped, so positions in the result may
    // differ from those in the file.
    for (const auto& r : triggers.files().broadcasts.current().records)
      if (r) out.push_back(*r);
    return out;
  }
  int32_t trig_stat(size_t at) {
    // The offset is in bytes, 0 or 4 for the two integers. A missing file reads as zeros, whereas
    // one shorter than 8 bytes gives -1.
    auto bytes = read("/var/run/trig_stat").value_or(std::string(8, '\0'));
    return bytes.size() >= 8 ? link::read_int<int32_t>(bytes, at) : -1;
  }

  // The order matters: path is built from state, and triggers from both, so each must be declared
  // after what it uses.
  ServerState state;
  SendPath path{state};
  Triggers triggers{state, &path};
  smsgw::UniqueFd reader;
  link::LdLineReader ld;
};

}  // namespace msgcore::testing_support
