// Broadcast triggers: the sender check of a trigger open only to its
// contacts, the job file and outbox record of a broadcast, its announcement,
// and its deferral into the pending-job queue while the dispatcher has not
// asked for work.
//
// Deferred broadcast data (the queue row's text), fields joined by ")|(":
//   API id, modem field, encoding, message length, sender, message, group
//   list ("]|["-ended items)
// with the header "ISABROADCASTTRIGGER <user> <priority>" ("SENDAPIBRD" for
// an API broadcast).
#include <charconv>
#include <cstdio>
#include <syslog.h>

#include "common-quillon/activity_log.h"
#include "common-quillon/debug_log.h"
#include "common-quillon/link/ld_fifo.h"
#include "msgcore/send_api_status.h"
#include "msgcore/send_expansion.h"
#include "msgcore/send_files.h"
#include "msgcore/triggers.h"

namespace msgcore {

using namespace smsgw::link;

namespace {

// A broadcast takes one of two ways from run_broadcast_trigger: hand_on_broadcast writes its files
// and announces the job, or defer_broadcast stores it as text with a queue row.
// run_queued_broadcast later turns such text back into a Broadcast, and both ways meet in
// write_broadcast, which produces the job file and the outbox record as a pair. The parts share
// last_broadcast_, where a failing step leaves its reason for the caller, and s_.handoff_flag,
// which a successful announcement sets so that the next broadcast is deferred.
inline constexpr const char* kApiBroadcastMark = "SENDAPIBRD";
inline constexpr const char* kPendingBroadcastPath = "/var/run/pending_jobs";

std::string without_carriage_returns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// A new outbox record at "/var" + a fresh temporary name.
std::optional<std::string> write_outbox_record(const OutboxRecord& record) {
  std::string bytes = encode_outbox_record(record);
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string path = "/var" + fresh_temp_name();
    if (write_new_file(path, bytes)) return path;
    // Only a name clash is worth another name. errno is read right after the failed write, so no
    // call may come between the two.
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

// The whole text must be one decimal number: "12" reads, while "12a", "+12", an empty text or a
// number too large for long long does not. A minus sign is accepted, so callers check the range
// themselves.
bool read_number(std::string_view text, long long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The next ")|("-ended field of text.
bool take_field(std::string_view& text, std::string_view& field) {
  size_t end = text.find(")|(");
  if (end == std::string_view::npos) return false;
  field = text.substr(0, end);
  text.remove_prefix(end + 3);
  return true;
}

}  // namespace

// False means only that the sender was refused. Once the sender check is passed the result is true
// even if the broadcast then fails; how it ended stands in last_broadcast_.
bool Triggers::run_broadcast_trigger(const TriggerInput& input, const BroadcastTrigger& t) {
  if (t.contacts_only) {
    bool listed = false;
    for (const ContactRef& c : t.contacts) listed = listed || sender_matches(input.sender, c.number);
    if (!listed) {
      std::string text = "Received Trigger from Unauthentic Number " + input.sender;
      activity_log_for_modem(input.modem > 7 ? 0 : input.modem, "TRIGGER", "FAILED TO",
                             "faillog", text.c_str(), "modem", LOG_LOCAL0);
      return false;
    }
  }
  Broadcast b;
  // Either sign makes it an API broadcast: a user named by the request, or the pseudo-sender. The
  // choice decides the modem numbering, the sender and the user below.
  b.api = !input.api_user.empty() || input.sender == kApiBroadcastSender;
  b.api_id = input.api_id;
  // The job's modem field counts modems from 1 (0 any), as job names do.
  b.modem = b.api ? input.modem : (input.modem > 7 ? 0 : input.modem + 1);
  b.encoding = t.encoding;
  b.priority = t.priority;
  b.message = without_carriage_returns(t.message);
  // A pseudo-sender of an API request is nobody to send to.
  b.sender = b.api ? "0" : input.sender;
  b.user = b.api ? input.api_user : kBroadcastUser;
  b.groups = t.groups;
  if (s_.handoff_flag == 1) {
    last_broadcast_ = defer_broadcast(b) ? BroadcastRun::deferred : BroadcastRun::failed;
  } else {
    (void)hand_on_broadcast(b);
  }
  return true;
}

// Returns the job file's path and sets outbox_path only when both files exist. Each empty return
// first sets last_broadcast_ to no_recipient or failed, which the callers read at once; on success
// it is left for the caller to set.
std::optional<std::string> Triggers::write_broadcast(const Broadcast& b, bool for_load_balancer,
                                                     std::string& outbox_path) {
  // "0" and an empty sender both stand for nobody. A job for the load balancer leaves the sender
  // out of the numbers and of the recipient text alike.
  const bool with_sender = b.sender != "0" && !b.sender.empty() && !for_load_balancer;
  RecipientSet set;
  std::string recipients;
  if (with_sender) {
    set.add_explicit(b.sender);
    recipients += "," + b.sender;
  }
  // A group that is no longer known still appears by name in the recipient text but adds no
  // numbers. Sender +451 with group Staff gives ",+451,Staff", leading comma included.
  for (const std::string& name : b.groups) {
    recipients += "," + name;
    if (const Group* g = s_.groups.find(name)) {
      set.reserve(g->members.size());
      for (const Entry* e : g->members) set.add_from_book(e->number);
    }
  }
  SortedNumbers numbers = set.take_sorted();
  // Checked before anything is written, so this way out leaves no file to remove.
  if (numbers.empty()) {
    smsgw::diagnostic("debug: msgcore: broadcast without any recipient\n");
    if (b.api) (void)set_api_status(b.api_id, api_status::kNoBroadcast);
    last_broadcast_ = BroadcastRun::no_recipient;
    return std::nullopt;
  }
  SubmittedJob job;
  job.user = b.user;
  job.encoding = b.encoding;
  job.message = b.message;
  JobRouting routing{b.api_id, b.modem, b.priority};
  auto job_path = write_job_file(job, numbers, true, routing);
  if (!job_path) {
    last_broadcast_ = BroadcastRun::failed;
    return std::nullopt;
  }
  OutboxRecord record{recipients, for_load_balancer ? 1 : 0, b.encoding, b.api_id, b.message,
                      b.user};
  auto outbox = write_outbox_record(record);
  if (!outbox) {
    // The files exist as a pair or not at all; a job file without its outbox record must not stay
    // behind.
    remove_path(*job_path);
    last_broadcast_ = BroadcastRun::failed;
    return std::nullopt;
  }
  outbox_path = *outbox;
  return job_path;
}

bool Triggers::hand_on_broadcast(const Broadcast& b) {
  std::string outbox;
  auto job = write_broadcast(b, false, outbox);
  if (!job) {
    // A broadcast without recipients is dropped here rather than queued; only a failed write goes
    // on to the deferral.
    if (last_broadcast_ == BroadcastRun::no_recipient) return false;
    // The files could not be written: the broadcast waits in the queue.
    last_broadcast_ = defer_broadcast(b) ? BroadcastRun::deferred : BroadcastRun::failed;
    return false;
  }
  std::string text = b.api ? build_ld_job(true, *job) : build_ld_broadcast_job(b.modem, *job);
  if (!send_to_ld(s_.ld_fifo.get(), text)) {
    // The deferral keeps the broadcast's data, not these files, and run_queued_broadcast writes
    // both anew. Left in place they would be a second copy of the same job.
    remove_path(*job);
    remove_path(outbox);
    last_broadcast_ = defer_broadcast(b) ? BroadcastRun::deferred : BroadcastRun::failed;
    return false;
  }
  // From here on run_broadcast_trigger defers until the flag no longer holds 1. The outbox record
  // is passed on only now, after the announcement has gone out.
  s_.handoff_flag = 1;
  if (s_.hooks.count_ld_announcement) s_.hooks.count_ld_announcement(s_);
  send_outbox_add(s_.sql_sockfd.get(), outbox);
  last_broadcast_ = BroadcastRun::sent;
  last_broadcast_path_ = *job;
  return true;
}

bool Triggers::defer_broadcast(const Broadcast& b) {
  if (!send_path_) return false;
  // The message is preceded by its length in bytes so that the reader can cut it out without
  // searching for a mark inside it. Modem 3, sender +451, message "Hi" and group A give
  // "0)|(3)|(0)|(2)|(+451)|(Hi)|(A]|[".
  std::string data = std::to_string(b.api_id) + ")|(" + std::to_string(b.modem) + ")|(" +
                     std::to_string(b.encoding) + ")|(" + std::to_string(b.message.size()) +
                     ")|(" + b.sender + ")|(" + b.message + ")|(" + join_list_items(b.groups);
  std::string path = std::string(kPendingBroadcastPath) + "-" + std::to_string(b.api_id) + "-0-" +
                     std::to_string(b.priority);
  std::string header = std::string(b.api ? kApiBroadcastMark : kBroadcastMark) + " " + b.user +
                       " " + std::to_string(b.priority);
  if (!overwrite_file(path, data)) {
    smsgw::diagnostic("debug: msgcore: deferred broadcast not written to %s\n", path.c_str());
    return false;
  }
  QueueResult queued = send_path_->queue_broadcast(header, path);
  if (queued == QueueResult::queued) return true;
  smsgw::diagnostic("debug: msgcore: deferred broadcast not queued\n");
  if (b.api && (queued == QueueResult::full || queued == QueueResult::sql_error))
    (void)set_api_status(b.api_id, api_status::kQueueFull);
  return false;
}

BroadcastJob Triggers::run_queued_broadcast(const JobRow& row, std::string_view file,
                                            bool for_load_balancer) {
  auto bytes = read_file_limited(file, kMaxJobFileSize + 1);
  // Removed before the data is looked at, so text that cannot be understood does not stay behind
  // either.
  remove_path(file);
  if (!bytes) return BroadcastJob{std::nullopt, true, ""};
  std::string_view rest = *bytes;
  std::string_view id, modem, encoding, length, sender;
  long long id_n = 0, modem_n = 0, encoding_n = 0, length_n = 0;
  Broadcast b;
  // The order matters: the numbers are read only from fields that were found, and the length is
  // held against what remains before substr uses it as a position. With length 2, "Hi)|(A]|["
  // passes because a mark stands at offset 2.
  bool ok = take_field(rest, id) && take_field(rest, modem) && take_field(rest, encoding) &&
            take_field(rest, length) && take_field(rest, sender) && read_number(id, id_n) &&
            read_number(modem, modem_n) && read_number(encoding, encoding_n) &&
            read_number(length, length_n) && length_n >= 0 &&
            static_cast<size_t>(length_n) + 3 <= rest.size() &&
            rest.substr(static_cast<size_t>(length_n), 3) == ")|(";
  if (!ok || id_n < 0 || id_n > UINT32_MAX) {
    smsgw::diagnostic("debug: msgcore: queued broadcast data not understood: %s\n",
                 row.header.c_str());
    return BroadcastJob{};
  }
  b.api = row.header.starts_with(kApiBroadcastMark);
  b.api_id = static_cast<uint32_t>(id_n);
  b.modem = static_cast<int>(modem_n);
  b.encoding = static_cast<int>(encoding_n);
  b.priority = row.priority;
  b.sender.assign(sender);
  b.message.assign(rest.substr(0, static_cast<size_t>(length_n)));
  for (std::string_view g : split_list_items(rest.substr(static_cast<size_t>(length_n) + 3)))
    b.groups.emplace_back(g);
  // "<mark> <user> <priority>": the user is what stands between.
  std::string_view header = row.header;
  // Searching from both ends keeps a user name that contains spaces: "SENDAPIBRD night shift 4"
  // yields "night shift". With fewer than two spaces there is no user and kBroadcastUser stands
  // in.
  size_t first = header.find(' '), last = header.rfind(' ');
  b.user = first != std::string_view::npos && last > first
               ? std::string(header.substr(first + 1, last - first - 1))
               : std::string(kBroadcastUser);
  std::string outbox;
  auto job = write_broadcast(b, for_load_balancer, outbox);
  // The flag tells a failed write (true) from a broadcast without recipients (false).
  if (!job) return BroadcastJob{std::nullopt, last_broadcast_ == BroadcastRun::failed, ""};
  if (b.api) (void)set_api_status(b.api_id, api_status::kStarted);
  // Nothing is announced here, unlike in hand_on_broadcast; the caller receives both paths and
  // carries on from there.
  return BroadcastJob{*job, false, outbox};
}

}  // namespace msgcore
