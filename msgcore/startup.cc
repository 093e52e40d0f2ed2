// msgcore's start-up and shutdown.
#include "msgcore/startup.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "msgcore/address_book_file.h"
#include "common-quillon/datagram.h"
#include "msgcore/driver_supervision.h"
#include "msgcore/files.h"
#include "msgcore/frontend_requests.h"
#include "msgcore/job_queue_store.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/ld_fifo.h"
#include "common-quillon/link/msgcore_socket.h"
#include "common-quillon/link/pid_file.h"
#include "common-quillon/link/shared_memory.h"
#include "msgcore/received_sms.h"
#include "common-quillon/parsing.h"
#include "common-quillon/process_runner.h"
#include "common-quillon/root_path.h"
#include "msgcore/select_loop.h"
#include "common-quillon/syslog_sink.h"
#include "common-quillon/time_scale.h"

namespace msgcore {

namespace link = smsgw::link;

namespace {

constexpr const char* kJobsDatabase = "/var/Jobs/PendingJobs.db";

// Writes straight to descriptor 2 without stdio buffering. The negation inside the cast discards
// the result even where write is declared with a warning for unused results.
void write_stderr(const char* text) { (void)!::write(2, text, std::strlen(text)); }

// Raises a flag and returns, so the work it asks for runs in ordinary code and not inside the
// signal handler.
void on_save(int) { g_save_flag = 1; }
void on_usr2(int sig) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "%s: %s:(unused:%d)\n", "msgcore", "set_job_fn", sig);
  if (n > 0) (void)!::write(2, line, static_cast<size_t>(n));
}
// The database and the attachments are released by the system at exit;
// the journal keeps the queue sound.
void on_terminate(int) { ::_exit(1); }
// Traces the signal and raises the flag, but does not wait for the child; collecting it is left to
// code outside the handler.
void on_child(int sig) {
  char line[128];
  int n = std::snprintf(line, sizeof line, "debug: %s: %s(signum:%d), setting modemd_mon_flag = 1\n",
                        "msgcore", "modemd_mon", sig);
  if (n > 0) (void)!::write(2, line, static_cast<size_t>(n));
  g_modemd_mon_flag = 1;
}
void on_alarm(int) { g_time_sync_flag = 1; }

// The value-initialised struct leaves sa_flags at zero. Without SA_RESTART a blocking call that
// the signal interrupts fails with EINTR, and the handler stays installed after it has run.
void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

// Keeps a file that already exists whatever its contents, so counters and a saved book survive a
// restart.
void write_if_missing(std::string_view path, std::string_view bytes) {
  if (!file_exists(path)) (void)write_file_atomically(path, bytes);
}

// An empty descriptor passes through unchanged, so the caller needs one check after the whole
// expression. The current flags are read first, so that O_NONBLOCK is added to them and does not
// replace them.
smsgw::UniqueFd nonblocking(smsgw::UniqueFd fd) {
  if (fd) ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  return fd;
}

smsgw::UniqueFd bind_unix(std::string_view path) {
  smsgw::UniqueFd fd = smsgw::unix_dgram_bind(path);
  if (!fd) write_stderr("bind fails in msgcore\n");
  return fd;
}

}  // namespace

// A single modem has the fixed device ttyS0; for other counts modem_device names one device per
// line, and a count of zero gives an empty text.
std::string render_wireless_modems(int modem_count) {
  if (modem_count == 1) return "/dev/ttyS0\n";
  std::string out;
  for (int i = 0; i < modem_count; ++i) out += modem_device(i, modem_count) + "\n";
  return out;
}

// The comparison covers the seven characters of the prefix, so a model such as "MX-8GSM-X" still
// counts as eight modems. Any other text, an empty one included, means one modem.
int modem_count_from_model() {
  char model[50] = {0};
  detect_model_no(model, sizeof model);
  if (std::strncmp(model, "MX-8GSM", 7) == 0) return 8;
  if (std::strncmp(model, "MX-4GSM", 7) == 0) return 4;
  return 1;
}

// Has to run before init_sqlite, because it makes the directory /var/Jobs that holds the database
// file.
void prepare_files() {
  // The "_tmp" working copies are replaced from the stored lists at start-up; a list that does not
  // exist is skipped and its working copy left as it is.
  for (const char* file : kTriggerFiles)
    if (file_exists(file)) (void)copy_file(file, std::string(file) + "_tmp");
  write_if_missing(kBookPath, "");
  (void)write_file_atomically(kInitAddressBookPath, "");
  ::mkdir(smsgw::root_path("/var/Jobs").c_str(), 0755);
  // Six zero counters of four bytes. raise_sms_statistic neither creates nor extends this file, so
  // it must have its full 24 bytes from here.
  write_if_missing("/var/config/sms_stats_file", std::string(24, '\0'));
  write_if_missing("/var/run/trig_stat", std::string(8, '\0'));
}

// False means that the database could not be opened; the table step has no say in the result.
bool init_sqlite(ServerState& s) {
  std::string path = smsgw::root_path(kJobsDatabase);
  if (!s.db.open(path)) {
    smsgw::diagnostic("debug: %s: %d: %s: Can't open database: %s\n", "msgcore", __LINE__,
                 "init_sqlite", s.db.message().c_str());
    return false;
  }
  (void)create_job_table_if_missing(s.db.get());
  return true;
}

// Stops at the first descriptor that cannot be had. Those opened before it stay in the state,
// which owns them, and run_msgcore then ends with status 0.
bool create_sockets(ServerState& s) {
  s.sql_sockfd = bind_unix("/var/run/SQL_SMSTEMP");
  if (!s.sql_sockfd) return false;
  s.inboxsql_sockfd = bind_unix("/var/run/INBOXSQL_SMSTEMP");
  if (!s.inboxsql_sockfd) return false;
  // Non-blocking, so a read that finds no datagram returns at once instead of holding up the
  // process.
  s.lb_handler_fd = nonblocking(smsgw::udp_bind(20207));
  if (!s.lb_handler_fd) return false;
  s.lb_fd = smsgw::udp_socket();
  if (!s.lb_fd) return false;
  s.gui_handler_fd = nonblocking(smsgw::udp_bind(20205));
  if (!s.gui_handler_fd) return false;
  s.readfd = nonblocking(bind_unix(link::kMsgcoreSocketPath));
  return s.readfd.valid();
}

// The exit status is 1 when the database or the queue hook fails, and 0 for the other early exits
// as well as for a normal end.
int run_msgcore(ServerState& s) {
  // 1.
  (void)smsgw::run_program({"touch", smsgw::root_path(kInitAddressBookPath)});
  smsgw::log_open("modem", LOG_LOCAL0);
  // 2.
  install(SIGUSR1, on_save);
  install(SIGUSR2, on_usr2);
  install(SIGTERM, on_terminate);
  install(SIGSEGV, on_terminate);
  install(SIGALRM, on_alarm);
  ::signal(SIGPIPE, SIG_IGN);
  // 3.
  remove_file(kWirelessModemsPath);
  // Settled before the later steps that depend on it: the device list, the size of the busy-flag
  // segment and the number of drivers started.
  s.modem_count = modem_count_from_model();
  (void)write_file_atomically(kWirelessModemsPath, render_wireless_modems(s.modem_count));
  // 4.
  s.busy_flags = link::create_busy_flags(s.modem_count);
  if (!s.busy_flags) return 0;
  // 5.
  (void)smsgw::run_program({"killall", "-9", "modemd", "msntp"});
  // 6.
  if (!link::create_pid_file()) return 0;
  // 7.
  prepare_files();
  // 8. (The loading's scratch memory goes back to the system afterwards.)
  load_book_at_startup(s.book, s.groups);
  ::malloc_trim(0);
  // 9.
  s.international_limit = read_international_limit();
  // 10. and 11.
  if (!init_sqlite(s)) return 1;
  // The hook is optional. It runs after init_sqlite, so it finds the database open.
  if (s.hooks.init_queue && !s.hooks.init_queue(s)) return 1;
  // 12.
  s.ld_fifo = link::initialize_ld_fifo("msgcore");
  // 13.
  if (!create_sockets(s)) return 0;
  // 14.
  smsgw::diagnostic("debug: %s: %d: %s: sql_sockfd:%d, inboxsql_sockfd:%d, lb_handler_fd:%d, lb_fd:%d, "
               "gui_handler_fd:%d, readfd:%d\n",
               "msgcore", __LINE__, "main", s.sql_sockfd.get(), s.inboxsql_sockfd.get(),
               s.lb_handler_fd.get(), s.lb_fd.get(), s.gui_handler_fd.get(), s.readfd.get());
  // Messages that earlier runs did not hand on (their datagram found
  // msgcore down, or died unread with it) come before the new drivers'.
  hand_on_spooled_sms(s);
  // The drivers start only once the sockets are bound, so msgcore's end already exists when they
  // begin to send.
  spawn_modemd_for_each_modem(s);
  // 15.
  (void)smsgw::scaled_alarm(smsgw::seconds(1), smsgw::microseconds(0));
  // Helper programs that ended earlier, such as touch and killall, do not raise the modem flag,
  // because the handler is installed only now.
  install(SIGCHLD, on_child);
  start_waiting_on_select(s);
  // 16.
  s.ld_fifo.reset();
  // Reached only when the loop returns; SIGTERM leaves through on_terminate and skips these
  // releases.
  s.lb_fd.reset();
  s.db.close();
  s.busy_flags.reset();
  return 0;
}

}  // namespace msgcore
