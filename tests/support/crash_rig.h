// The crash rig: one whole four-modem unit booted in the appliance's order
// inside a scenario, and the means to kill its daemons at any moment and
// bring them back as the boot and msgcore's supervision do, to count what
// the simulated network got per number, and to read what the stores and the
// job queue hold afterwards.
//
//   Scenario s{ScenarioOptions{0.05, false}};
//   CrashRig rig(s);
//   rig.boot();                                  // logger .. msgcore, drivers free
//   auto reply = rig.send_web("Hello", {"5550001", "5550002"});
//   rig.kill_driver(2);                          // msgcore starts it again
//   rig.kill(Daemon::outboxd);  ...  rig.restart(Daemon::outboxd);
//   rig.kill(Daemon::msgcore);  rig.restart(Daemon::msgcore);   // drivers too
//   rig.power_cut();                             // everything at once, booted again
//   auto counts = rig.network_counts();          // number -> times sent
//   auto rows = rig.outbox_rows();
//   rig.arrive(1, "+4917000100", "Hi"); rig.wait_read(1, "Hi");   // incoming
//
// Every wait is on a condition with a generous bound (the harness's kWait);
// a part that does not come back throws std::runtime_error (a test failure
// with the reason).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/harness.h"

namespace smsgw::test {

// The daemons of the unit that the rig boots and restarts, in boot order.
// The receive forwarder is not booted: the boot scripts start it when
// forwarding is on, and so does restart(Daemon::forwarder).
enum class Daemon { syslog, dispatcher, inboxd, outboxd, msgcore, forwarder };

const char* daemon_name(Daemon d);

// One row of /var/Outbox/Outbox.db.
struct OutboxRow {
  int64_t msgid = 0;
  std::string user;
  std::string sms_to;
  std::string sms_txt;
  std::string d_time;
  std::string hdled;
  int64_t enc_type = 0;
};

// One row of /var/Inbox/Inbox.db, every column as text, in table order.
using InboxRow = std::vector<std::string>;

// One row of msgcore's queue, /var/Jobs/PendingJobs.db (job_table).
struct PendingJobRow {
  int64_t rowid = 0;
  std::string header;
};

// A driver's death as the simulator saw it: how many texts the modem had
// sent when its driver was gone. A number sent twice is allowed only when
// its first sending was the last text before such a moment (the modem
// confirmed it, the driver died before recording it).
struct DriverDeath {
  int modem = 0;
  size_t sent_before = 0;  // sent(modem).size() when the driver was gone
};

class CrashRig {
 public:
  explicit CrashRig(Scenario& s, int modems = 4);
  CrashRig(const CrashRig&) = delete;
  CrashRig& operator=(const CrashRig&) = delete;

  Scenario& scenario() { return s_; }
  int modems() const { return modems_; }

  // Boots the unit as the appliance does: the system logger, the job
  // dispatcher (holding LD_FIFO, tracing to /var/run/dispatch.trace), the
  // inbox and outbox stores, the modem simulator (four modems), msgcore,
  // which starts one driver per enabled modem; returns when every modem is
  // free. Throws when a part does not come up.
  void boot();

  // --- Killing and restarting --------------------------------------------
  // SIGKILL to a daemon; returns once it is gone.
  void kill(Daemon d);
  // Starts a daemon again as the boot does and waits until it serves: the
  // stores bound, the dispatcher's FIFO open, msgcore answering front-end
  // requests with every driver free again (msgcore kills the drivers it
  // finds and starts new ones), the forwarder's socket bound (it asks
  // inboxd for data after its start-up pause). A restart of msgcore notes
  // each driver's death (drivers_died()).
  void restart(Daemon d);
  // SIGSTOP / SIGCONT to a daemon: it stops reading its sockets (their
  // queues fill) and goes on.
  void pause(Daemon d);
  void resume(Daemon d);
  // SIGKILL to the driver of a modem; msgcore's supervision starts a new
  // one; returns when that one is free. Notes the death.
  void kill_driver(int modem);
  // Every daemon and driver killed at once (SIGKILL to all, without a wait
  // between them), the modems power-cycled as a power cut does, then the
  // unit booted again in its order on the same files. Notes the deaths.
  // while_down, when given, runs once everything is gone and before the
  // boot (messages that arrive while the unit is down).
  void power_cut(const std::function<void()>& while_down = {});
  // The pid of the driver of a modem (nothing when none runs).
  std::optional<pid_t> driver_pid(int modem) const;
  const std::vector<DriverDeath>& drivers_died() const { return deaths_; }

  // --- Traffic ------------------------------------------------------------
  // A web-style send, as the send form makes it: a submitted job file
  // /tmp/smsXXXXXX-0-<modem>-<priority> for the numbers, then the framed
  // front-end request "send-sms <path>". The reply text, or nothing when
  // msgcore did not answer in time (the file is then removed, as the web
  // side does).
  std::optional<std::string> send_web(std::string_view text,
                                      const std::vector<std::string>& numbers, int modem = 0,
                                      int priority = 2,
                                      std::string_view user = "admin");
  // Any front-end request, framed as the web side frames it; the reply.
  std::optional<std::string> frontend(std::string_view request, Millis timeout = kWait);

  // A text from a number arrives on a modem as a direct "+CMT:" line (seven
  // bit). Throws when the simulator refuses it.
  void arrive(int modem, std::string_view from, std::string_view text);
  // Waits until the driver of a modem has read a text (its line in
  // /var/log/modem<m>_recv.log); throws when it has not within the bound.
  void wait_read(int modem, std::string_view text, Millis bound = kWait);

  // --- Counting -----------------------------------------------------------
  // How often the simulated network got a text to each number, over every
  // modem (the simulator's record of what each modem sent).
  std::map<std::string, int> network_counts();
  // The sent texts of one modem, oldest first: (number, text).
  std::vector<std::pair<std::string, std::string>> sent(int modem);

  // --- Stores and queue (host files read directly; nothing when the
  //     database cannot be opened or read) ---------------------------------
  std::optional<std::vector<OutboxRow>> outbox_rows() const;
  std::optional<std::vector<InboxRow>> inbox_rows() const;
  // Each text in Inbox.db with the status of each of its rows, in table
  // order (its count of rows is how often it was stored); empty when the
  // database cannot be read.
  std::map<std::string, std::vector<std::string>> inbox_statuses() const;
  std::optional<std::vector<PendingJobRow>> pending_jobs() const;
  // "ok" when PRAGMA integrity_check passes, else what it says (or why the
  // file did not open).
  std::string integrity_check(std::string_view appliance_path) const;
  // The names of the files directly in an appliance directory (sorted).
  std::vector<std::string> files_in(std::string_view appliance_dir) const;
  // Job names a driver still lists in /var/run/unfinished_jobs[.<m>].
  std::vector<std::string> unfinished_jobs() const;

 private:
  Process& start_daemon(Daemon d);
  void wait_serving(Daemon d);
  // Waits until each of the modems has announced "free" once more than the
  // dispatcher's trace counted before.
  void wait_free(const std::vector<int>& modems, const std::vector<size_t>& before);
  std::vector<size_t> free_lines() const;
  void note_deaths_of(std::vector<std::pair<int, pid_t>> drivers);
  std::vector<std::pair<int, pid_t>> running_drivers() const;

  Scenario& s_;
  int modems_;
  std::map<Daemon, Process*> daemons_;
  Process* simulator_ = nullptr;
  std::vector<DriverDeath> deaths_;
};

}  // namespace smsgw::test
