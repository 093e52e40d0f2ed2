// The crash rig: boot of a whole unit, kills and restarts of its daemons
// and drivers, what the simulated network got, and the stores read back.
#include "tests/support/crash_rig.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common-quillon/link/forwarder_socket.h"
#include "common-quillon/link/frontend_framing.h"
#include "common-quillon/link/submitted_job.h"
#include "common-quillon/root_path.h"
#include "common-quillon/sqlite_db.h"
#include "platform/modemsim/modemsim_client.h"

namespace smsgw::test {
namespace {

// Runs a whole unit against a simulated modem network, breaks it by killing, pausing or
// power-cutting its programs, and reads back what is left. Progress is followed from outside: the
// dispatcher's trace shows when drivers become free, /proc shows when they die, and the simulator
// holds what was sent. Waits for drivers compare a count taken before an action with one taken
// after it, so the count has to come first. A step that fails throws, while the store readers
// return an empty optional.
constexpr const char* kTrace = "/var/run/dispatch.trace";
constexpr const char* kOutboxDb = "/var/Outbox/Outbox.db";
constexpr const char* kInboxDb = "/var/Inbox/Inbox.db";
constexpr const char* kPendingDb = "/var/Jobs/PendingJobs.db";
// A request every program of the unit answers once msgcore serves.
constexpr const char* kProbe = "get-sms total-entries phone_book^|^";

// Turns a failed step into an exception, so boot, kill and restart need no error results and a
// scenario cannot go on with a half-working unit.
void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("crash rig: " + what);
}

// The letter follows the modem number: modem 0 is /dev/ttyMU1a and modem 3 is /dev/ttyMU1d.
std::string device_of(int modem) { return std::string("/dev/ttyMU1") + char('a' + modem); }

// True while the process exists and is not a zombie.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The program name stands in parentheses and may itself contain spaces or a parenthesis, so the
  // search is for the last one. In "123 (modemd) Z 1" the state letter is two characters after it.
  // A process that is gone gives empty text and counts as dead.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::string cmdline_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Arguments in /proc are ended by zero bytes; as spaces they let driver_pid() find a device name
  // followed by a space.
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// Opens a database file of the unit without creating it, waiting on locks.
std::optional<smsgw::Database> open_existing(const std::string& host_path) {
  smsgw::Database db;
  if (!db.open(host_path, false)) return std::nullopt;
  // A daemon may hold the database locked while it writes; SQLite then retries for up to 10
  // seconds before a read fails as busy.
  sqlite3_busy_timeout(db.get(), 10000);
  return db;
}

}  // namespace

const char* daemon_name(Daemon d) {
  switch (d) {
    case Daemon::syslog: return "rsyslogd";
    case Daemon::dispatcher: return "jobdispatcher";
    case Daemon::inboxd: return "inboxd";
    case Daemon::outboxd: return "outboxd";
    case Daemon::msgcore: return "msgcore";
    case Daemon::forwarder: return "forwarder";
  }
  return "?";
}

CrashRig::CrashRig(Scenario& s, int modems) : s_(s), modems_(modems) {}

// --- Boot -------------------------------------------------------------------

void CrashRig::boot() {
  must(s_.write_file("/var/run/model-no", "MX-4GSM\n"), "cannot write the model");
  // All eight settings files are written whatever the number of modems, so those beyond it are
  // explicitly disabled.
  for (int i = 0; i < 8; ++i)
    must(s_.write_file("/var/config/mdm" + std::to_string(i) + "_initstrings",
                       i < modems_ ? "status=enable\n" : "status=disable\n"),
         "cannot write the modem settings");
  daemons_[Daemon::syslog] = &s_.start_syslog();
  for (Daemon d : {Daemon::dispatcher, Daemon::inboxd, Daemon::outboxd}) {
    start_daemon(d);
    wait_serving(d);
  }
  simulator_ = &s_.start("modemsim", {"--modems", "4"});
  must(smsgw::modemsim::Client().wait_ready(kWait), "the modem simulator did not come up");
  // Counted before msgcore starts its drivers; counted later, a driver that was quick to become
  // free would be missed and the wait would time out.
  std::vector<size_t> before = free_lines();
  start_daemon(Daemon::msgcore);
  std::vector<int> all;
  for (int m = 0; m < modems_; ++m) all.push_back(m);
  wait_free(all, before);
  wait_serving(Daemon::msgcore);
}

Process& CrashRig::start_daemon(Daemon d) {
  Process* p = nullptr;
  switch (d) {
    case Daemon::syslog: p = &s_.start_syslog(); break;
    case Daemon::dispatcher: p = &s_.start("jobdispatcher", {"--trace", kTrace}); break;
    case Daemon::inboxd: p = &s_.start("inboxd"); break;
    case Daemon::outboxd: p = &s_.start("outboxd"); break;
    case Daemon::msgcore: p = &s_.start("msgcore"); break;
    case Daemon::forwarder: p = &s_.start("forwarder"); break;
  }
  // The entry now points to the new process, so later kills and waits no longer reach the earlier
  // one. Waiting until it serves is left to the caller.
  daemons_[d] = p;
  return *p;
}

void CrashRig::wait_serving(Daemon d) {
  Process& p = *daemons_.at(d);
  // The wait also ends when the process exits, and the second is_running() test turns that into a
  // failure with its stderr at once, not after the full timeout.
  auto up = [&](const std::function<bool()>& ready) {
    must(s_.wait_until([&] { return !p.is_running() || ready(); }) && p.is_running(),
         std::string(daemon_name(d)) + " did not come up: " + p.stderr_text());
  };
  switch (d) {
    case Daemon::syslog:
      break;  // start_syslog() waits itself
    case Daemon::dispatcher:
      // A writer can open the FIFO once the dispatcher holds it for reading.
      up([&] { return s_.open_fifo_writer("/var/run/LD_FIFO").valid(); });
      break;
    case Daemon::inboxd:
      // The zero timeout leaves the waiting to up(), which watches for the process's exit between
      // tries.
      up([&] { return s_.wait_for_unix_socket("/var/run/INBOXSQL_SMS", Millis(0)); });
      break;
    case Daemon::outboxd:
      up([&] { return s_.wait_for_unix_socket("/var/run/SQL_SMS", Millis(0)); });
      break;
    case Daemon::msgcore:
      // Any reply counts as serving; its content is not looked at.
      up([&] { return frontend(kProbe, Millis(500)).has_value(); });
      break;
    case Daemon::forwarder:
      up([&] { return s_.wait_for_unix_socket(smsgw::link::kForwarderSocketPath, Millis(0)); });
      break;
  }
}

std::vector<size_t> CrashRig::free_lines() const {
  std::string trace = s_.read_file(kTrace).value_or("");
  std::vector<size_t> counts;
  // The newline is part of the searched text, so "free:1" does not match a longer number such as
  // "free:10". A trace that does not exist yet gives zeros.
  for (int m = 0; m < modems_; ++m)
    counts.push_back(count_of(trace, "< free:" + std::to_string(m) + "\n"));
  return counts;
}

void CrashRig::wait_free(const std::vector<int>& modems, const std::vector<size_t>& before) {
  for (int m : modems) {
    const size_t i = static_cast<size_t>(m);
    // With before[2] at 3, the fourth free line of modem 2 ends the wait. The vector is indexed by
    // modem number, so it needs an entry for each modem waited for, as free_lines() gives.
    must(s_.wait_until([&] { return free_lines()[i] > before[i]; }),
         "the driver of modem " + std::to_string(m) + " did not become free");
  }
}

// --- Killing and restarting ---------------------------------------------------

std::optional<pid_t> CrashRig::driver_pid(int modem) const {
  const std::string device = device_of(modem);
  for (pid_t pid : s_.pids_of("modemd")) {
    std::string cmd = cmdline_of(pid);
    // The device must be followed by a space or end the command line, so a longer device name that
    // begins the same way is not taken for this one.
    if (cmd.find(device + " ") != std::string::npos || cmd.ends_with(device)) return pid;
  }
  return std::nullopt;
}

std::vector<std::pair<int, pid_t>> CrashRig::running_drivers() const {
  std::vector<std::pair<int, pid_t>> out;
  for (int m = 0; m < modems_; ++m)
    if (auto pid = driver_pid(m)) out.emplace_back(m, *pid);
  return out;
}

// The list is taken by value because it is used up: each poll removes the drivers found dead, and
// the wait ends when none is left. An empty list ends it at once.
void CrashRig::note_deaths_of(std::vector<std::pair<int, pid_t>> drivers) {
  smsgw::modemsim::Client sim;
  // The moment each is seen gone, before its successor can have started a
  // send (a new driver first resets its modem).
  must(s_.wait_until([&] {
         std::erase_if(drivers, [&](const std::pair<int, pid_t>& d) {
           if (alive(d.second)) return false;
           // The number of messages sent so far is stored with the death. If modem 2 has sent 5 by
           // then, the entry is {2, 5}, and messages from index 5 on came later.
           deaths_.push_back(DriverDeath{d.first, sim.sent(d.first).size()});
           return true;
         });
         return drivers.empty();
       }),
       "a killed driver did not end");
}

// SIGKILL cannot be caught, so the daemon gets no chance to flush or clean up. Returning after its
// exit keeps a following restart from overlapping with it.
void CrashRig::kill(Daemon d) {
  Process& p = *daemons_.at(d);
  p.signal(SIGKILL);
  must(p.wait_exit().has_value(), std::string(daemon_name(d)) + " did not end on SIGKILL");
}

// A stopped process still exists and keeps its descriptors, so its sockets stay open while it does
// no work until resume().
void CrashRig::pause(Daemon d) {
  must(daemons_.at(d)->signal(SIGSTOP), std::string(daemon_name(d)) + " is gone");
}

void CrashRig::resume(Daemon d) {
  must(daemons_.at(d)->signal(SIGCONT), std::string(daemon_name(d)) + " is gone");
}

void CrashRig::restart(Daemon d) {
  if (d != Daemon::msgcore) {
    start_daemon(d);
    wait_serving(d);
    return;
  }
  // msgcore kills every driver it finds and starts its own.
  auto old_drivers = running_drivers();
  // The old pids and the counts are both taken before the start; afterwards a new driver could be
  // mistaken for an old one, or its free line counted as already seen.
  std::vector<size_t> before = free_lines();
  start_daemon(d);
  note_deaths_of(old_drivers);
  std::vector<int> all;
  for (int m = 0; m < modems_; ++m) all.push_back(m);
  wait_free(all, before);
  wait_serving(d);
}

void CrashRig::kill_driver(int modem) {
  auto pid = driver_pid(modem);
  must(pid.has_value(), "no driver runs for modem " + std::to_string(modem));
  // Counted before the kill, so that the free line of the replacement is the one waited for.
  // Nothing here starts that replacement: it has to come from the running unit.
  std::vector<size_t> before = free_lines();
  ::kill(*pid, SIGKILL);
  note_deaths_of({{modem, *pid}});
  wait_free({modem}, before);
}

// Kills the dispatcher, both stores, msgcore and the drivers together, then brings them back in
// boot order. The simulator, syslog and the forwarder are not killed; the simulated modems are
// power-cycled instead.
void CrashRig::power_cut(const std::function<void()>& while_down) {
  auto drivers = running_drivers();
  std::vector<pid_t> pids;
  for (Daemon d : {Daemon::dispatcher, Daemon::inboxd, Daemon::outboxd, Daemon::msgcore})
    if (daemons_.count(d) && daemons_[d]->is_running()) pids.push_back(daemons_[d]->pid());
  for (const auto& [modem, pid] : drivers) pids.push_back(pid);
  // The pids are collected first so that the signals follow each other closely. msgcore comes
  // before the drivers in the list, so it is not left running to replace them as they die.
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  smsgw::modemsim::Client sim;
  for (int m = 0; m < modems_; ++m) (void)sim.power_cycle(m);
  for (Daemon d : {Daemon::dispatcher, Daemon::inboxd, Daemon::outboxd, Daemon::msgcore})
    if (daemons_.count(d))
      must(daemons_[d]->wait_exit().has_value(), std::string(daemon_name(d)) + " outlived the cut");
  note_deaths_of(drivers);
  // Called once the killed processes are gone and before any is started, so the callback can look
  // at or change files that none of them is using.
  if (while_down) while_down();
  for (Daemon d : {Daemon::dispatcher, Daemon::inboxd, Daemon::outboxd}) {
    start_daemon(d);
    wait_serving(d);
  }
  // The old drivers are already dead and recorded, so restart() normally finds none and adds no
  // second death for them.
  restart(Daemon::msgcore);
}

// --- Traffic ------------------------------------------------------------------

std::optional<std::string> CrashRig::frontend(std::string_view request, Millis timeout) {
  // An empty result means either that the request could not be framed or that no reply came in
  // time; callers cannot tell the two apart.
  auto framed = smsgw::link::build_request(request);
  if (!framed) return std::nullopt;
  // The length header and the text go as two separate entries, header first, since the header
  // announces the length of the text.
  auto reply = s_.udp_request(smsgw::link::kFrontendPort,
                              std::vector<std::string>{framed->header, framed->text}, timeout,
                              smsgw::link::kReplyReceiveSize);
  if (!reply) return std::nullopt;
  return smsgw::link::parse_reply(*reply);
}

std::optional<std::string> CrashRig::send_web(std::string_view text,
                                              const std::vector<std::string>& numbers, int modem,
                                              int priority, std::string_view user) {
  smsgw::link::SubmittedJob job;
  job.user = std::string(user);
  job.message = std::string(text);
  for (const std::string& n : numbers) job.numbers += n + "^|^";
  // mkstemp() fills in the X characters in place and creates the file, which reserves the base
  // name. The job file adds send details to it: modem 2 with priority 5 gives a name ending in
  // "-0-2-5".
  std::string base = s_.path("/tmp/smsXXXXXX");
  int fd = ::mkstemp(base.data());
  must(fd >= 0, "cannot reserve a send file name");
  ::close(fd);
  std::string host = base + "-0-" + std::to_string(modem) + "-" + std::to_string(priority);
  must(s_.write_file(host, smsgw::link::build_submitted_job(job)), "cannot write a send file");
  ::unlink(base.c_str());
  // The scenario's root is cut off, so the request names the file by its path within the unit,
  // starting with /tmp.
  std::string path = host.substr(s_.root().size());
  auto reply = frontend("send-sms " + path);
  if (!reply) ::unlink(host.c_str());  // as the web side does when no answer comes
  return reply;
}

void CrashRig::arrive(int modem, std::string_view from, std::string_view text) {
  smsgw::modemsim::Client sim;
  // Throws when the simulator does not accept the message, so a test cannot count an arrival that
  // never happened.
  must(sim.deliver(modem, smsgw::modemsim::Delivery::direct, smsgw::modemsim::Encoding::seven_bit,
                   from, text)
           .has_value(),
       "modem " + std::to_string(modem) + " did not take \"" + std::string(text) +
           "\": " + sim.last_error());
}

void CrashRig::wait_read(int modem, std::string_view text, Millis bound) {
  // The evidence is the modem's receive log, so this shows that the driver read the message, not
  // that a store has kept it.
  must(s_.wait_for_text_in_file("/var/log/modem" + std::to_string(modem) + "_recv.log", text,
                                bound),
       "the driver of modem " + std::to_string(modem) + " did not read \"" + std::string(text) +
           "\"");
}

// --- Counting -------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> CrashRig::sent(int modem) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : smsgw::modemsim::Client().sent(modem)) out.emplace_back(m.to, m.text);
  return out;
}

std::map<std::string, int> CrashRig::network_counts() {
  std::map<std::string, int> counts;
  for (int m = 0; m < modems_; ++m)
    for (const auto& [to, text] : sent(m)) ++counts[to];
  return counts;
}

// --- Stores and queue -------------------------------------------------------------

std::optional<std::vector<OutboxRow>> CrashRig::outbox_rows() const {
  auto db = open_existing(s_.path(kOutboxDb));
  if (!db) return std::nullopt;
  smsgw::Statement st =
      db->prepare("select msgid, user, sms_to, sms_txt, d_time, hdled, enc_type from outbox "
                  "order by rowid");
  if (!st) return std::nullopt;
  std::vector<OutboxRow> rows;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW)
    rows.push_back(OutboxRow{st.column_int(0), st.column_text(1), st.column_text(2),
                             st.column_text(3), st.column_text(4), st.column_text(5),
                             st.column_int(6)});
  // A loop that ends on anything but SQLITE_DONE was cut short, for example by a lock or a damaged
  // page. Giving no result keeps a partial list from looking like lost rows.
  if (rc != SQLITE_DONE) return std::nullopt;
  return rows;
}

std::optional<std::vector<InboxRow>> CrashRig::inbox_rows() const {
  auto db = open_existing(s_.path(kInboxDb));
  if (!db) return std::nullopt;
  smsgw::Statement st = db->prepare("select * from inbox order by rowid");
  if (!st) return std::nullopt;
  std::vector<InboxRow> rows;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW) {
    InboxRow row;
    // Every column is read as text in table order, so inbox_statuses() depends on the positions of
    // the columns in the table.
    for (int c = 0; c < st.column_count(); ++c) row.push_back(st.column_text(c));
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return rows;
}

std::map<std::string, std::vector<std::string>> CrashRig::inbox_statuses() const {
  constexpr size_t kText = 4, kStatus = 5;  // sms_txt, status
  std::map<std::string, std::vector<std::string>> out;
  // A store that cannot be read gives an empty map, just like an empty inbox; a test that must
  // tell them apart needs inbox_rows(). Rows with the same text add up in one list, so a message
  // stored twice shows two statuses.
  for (const InboxRow& row : inbox_rows().value_or(std::vector<InboxRow>{}))
    if (row.size() > kStatus) out[row[kText]].push_back(row[kStatus]);
  return out;
}

std::optional<std::vector<PendingJobRow>> CrashRig::pending_jobs() const {
  auto db = open_existing(s_.path(kPendingDb));
  if (!db) return std::nullopt;
  smsgw::Statement st = db->prepare("select rowid, job_header from job_table order by rowid");
  if (!st) return std::nullopt;
  std::vector<PendingJobRow> rows;
  int rc;
  while ((rc = st.step()) == SQLITE_ROW)
    rows.push_back(PendingJobRow{st.column_int(0), st.column_text(1)});
  // As with the other stores, an interrupted read gives no result, so that a missing job is not
  // reported by mistake.
  if (rc != SQLITE_DONE) return std::nullopt;
  return rows;
}

std::string CrashRig::integrity_check(std::string_view appliance_path) const {
  auto db = open_existing(s_.path(appliance_path));
  if (!db) return "cannot open " + std::string(appliance_path);
  // SQLite answers with the single row "ok" for a sound database and otherwise with one row per
  // problem, which are joined with "; ".
  smsgw::Statement st = db->prepare("pragma integrity_check");
  if (!st) return db->message();
  std::string out;
  while (st.step() == SQLITE_ROW) out += (out.empty() ? "" : "; ") + st.column_text(0);
  // No row at all means that the check itself failed, so the database's error message is returned
  // in place of an empty text.
  return out.empty() ? db->message() : out;
}

std::vector<std::string> CrashRig::files_in(std::string_view appliance_dir) const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(s_.path(appliance_dir).c_str());
  // A directory that cannot be opened gives the same empty list as an empty one.
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir() returns names in no fixed order; sorting makes the result comparable with an
  // expected list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> CrashRig::unfinished_jobs() const {
  std::vector<std::string> jobs;
  for (int m = 0; m < modems_; ++m) {
    // Modem 0 uses the plain name and the others add their number: modem 2 has
    // /var/run/unfinished_jobs.2. A missing file counts as empty.
    std::string path = "/var/run/unfinished_jobs" + (m == 0 ? "" : "." + std::to_string(m));
    std::string text = s_.read_file(path).value_or("");
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      // Without a final newline, end is npos and the rest of the text becomes the last line. Blank
      // lines are skipped: "a\n\nb" gives "a" and "b".
      std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
      if (!line.empty()) jobs.push_back(line);
      if (end == std::string::npos) break;
      pos = end + 1;
    }
  }
  return jobs;
}

}  // namespace smsgw::test
