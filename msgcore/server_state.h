// The state of one msgcore process, passed to the code that needs it: the
// book and groups, the modem table, the sockets and the FIFO, the flags of
// the loop, and the hook points through which the send path, the job queue
// and the trigger processor are attached.
#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgcore/address_book.h"
#include "msgcore/groups.h"
#include "common-quillon/link/load_balancer.h"
#include "common-quillon/link/received_spool.h"
#include "common-quillon/link/shared_memory.h"
#include "common-quillon/sqlite_db.h"
#include "common-quillon/unique_fd.h"

namespace msgcore {

inline constexpr int kMaxModemCount = 8;

struct ServerState;

// Work that other modules of the daemon attach. An empty hook means the
// feature is not wired in this build; the request then gets the error the
// request table gives for a failure.
struct Hooks {
  // "send-sms ..." (not "api2 "/"api3 "): the reply text ("OK" when queued,
  // empty when expanded and handed on). Empty hook: "ERROR".
  std::function<std::string(ServerState&, std::string_view request)> send_sms;
  // "send-sms api2 ..." / "api3 ...": API trigger requests; reply "OK".
  std::function<void(ServerState&, std::string_view request)> api_trigger;
  // "sms-jobs-cancel P": the reply. Empty hook: "ERROR".
  std::function<std::string(ServerState&, int priority)> cancel_jobs;
  // "P_JB" on /var/run/UNIXSOCKET (whole datagram).
  std::function<void(ServerState&, std::string_view datagram)> job_request;
  // create_job_from_pending_jobs(argument): a failed read of
  // /var/run/UNIXSOCKET (0) or a load-balancer request (1).
  std::function<void(ServerState&, int argument)> create_job_from_pending_jobs;
  // A load-balancer message that reports the outcome of the last job (its
  // report, or the report_error of one that did not read).
  std::function<void(ServerState&, const smsgw::link::LbMessage& message)> api_result;
  // The trigger processor: a received SMS record (kind 1) or an internal
  // message (kind 0). Returns true when it produced a broadcast job handed
  // on at once that the loop is to announce, with its modem index and path
  // in the out arguments (the trigger processor announces its broadcasts
  // itself, so that one whose announcement fails can wait in the queue).
  std::function<bool(ServerState&, std::string_view record, int kind, int& modem,
                     std::string& broadcast_path)>
      process_trigger;
  // Trigger-list requests ("get/add/del/edit-sms trigger ..."): the reply.
  // Empty hook: "ERROR".
  std::function<std::string(ServerState&, std::string_view request)> trigger_request;
  // A contact deleted or replaced, a group deleted or renamed: the trigger
  // lists follow (new texts empty for a deletion).
  std::function<void(ServerState&, const Entry& old_entry, const Entry* new_entry)> contact_changed;
  std::function<void(ServerState&, std::string_view old_name, std::string_view new_name)>
      group_changed;
  // Statistics of the LD FIFO announcements (the broadcast of the loop).
  std::function<void(ServerState&)> count_ld_announcement;
  // Start-up after the database is open: the urgent-job flags and counts.
  // False ends the start-up.
  std::function<bool(ServerState&)> init_queue;
};

// A 100-byte command for a modem driver's port, due a little after the
// request that made it.
struct DeferredCommand {
  std::chrono::steady_clock::time_point due;
  int modem_index;  // 0-based
  std::string text;
};

struct ServerState {
  int modem_count = 1;
  std::array<int, kMaxModemCount> modem_enabled{};

  AddressBook book;
  Groups groups{book};
  // The message buffer of the request being served (at most 255 bytes).
  std::string message;
  // True while /var/run/RESPONSE_FILE is known to be empty (emptied by this
  // process and not written since), so emptying it again can be skipped.
  bool response_file_empty = false;
  // Matches of the last first-page prefix search.
  int remembered_search_count = 0;
  // The international-dialing limit (0: feature off).
  int international_limit = 0;

  std::optional<smsgw::link::SharedMemory> busy_flags;
  smsgw::UniqueFd ld_fifo;
  smsgw::UniqueFd sql_sockfd, inboxsql_sockfd, lb_handler_fd, lb_fd, gui_handler_fd, readfd;

  // 1 once a job (or that there is none) has been handed on.
  int handoff_flag = 0;
  // Remembered date and time of the last received SMS and whether the
  // clock has been set from one.
  std::string sms_date, sms_time;
  bool clock_set_from_sms = false;
  // Received messages handed on from the spool at start-up, whose datagram
  // may still come (received_sms.h).
  smsgw::link::SpoolTakenSet spool_taken;

  // /var/Jobs/PendingJobs.db, opened by init_sqlite.
  smsgw::Database db;

  std::vector<DeferredCommand> deferred_commands;
  Hooks hooks;
};

// Flags set by the signal handlers and read by the loop.
extern volatile sig_atomic_t g_save_flag;
extern volatile sig_atomic_t g_modemd_mon_flag;
extern volatile sig_atomic_t g_time_sync_flag;

}  // namespace msgcore
