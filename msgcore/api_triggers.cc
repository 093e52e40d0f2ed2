// API trigger requests ("send-sms api2 PATH": a broadcast trigger, "send-sms
// api3 PATH": an action trigger) from the HTTP/TCP send interface. PATH is
// a submitted job file whose name carries the API id, modem and priority;
// its user name, encoding and message (fields 1, 2 and 4, joined by ")|(")
// make a trigger message from a pseudo-sender, "2" or "3", which the sender
// checks know. The request's progress goes to the API status records.
#include <cstdio>

#include "common-quillon/debug_log.h"
#include "common-quillon/link/job_file.h"
#include "msgcore/send_api_status.h"
#include "msgcore/send_expansion.h"
#include "msgcore/send_files.h"
#include "msgcore/triggers.h"

namespace msgcore {

namespace {

inline constexpr size_t kApiTriggerReadLimit = 5300;

struct ApiTriggerFile {
  std::string user, message;
  int encoding = 0;
};

std::optional<ApiTriggerFile> parse_api_trigger_file(std::string_view text) {
  ApiTriggerFile out;
  std::string_view fields[4];
  for (int i = 0; i < 3; ++i) {
    size_t end = text.find(")|(");
    if (end == std::string_view::npos) return std::nullopt;
    fields[i] = text.substr(0, end);
    text.remove_prefix(end + 3);
  }
  fields[3] = text.substr(0, text.find(")|("));
  if (fields[1].size() != 1 || fields[1][0] < '0' || fields[1][0] > '9') return std::nullopt;
  out.user.assign(fields[0].substr(0, kMaxSenderLength));
  out.encoding = fields[1][0] - '0';
  out.message.assign(fields[3].substr(0, kMaxTriggerTextLength));
  return out;
}

}  // namespace

void Triggers::api_trigger_request(std::string_view request) {
  std::string_view rest = request.substr(std::min<size_t>(request.size(), 9));  // "send-sms "
  const bool broadcast = rest.starts_with("api2 ");
  std::string path(rest.substr(5));
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r' || path.back() == ' '))
    path.pop_back();
  if (!acceptable_job_path(path)) {
    smsgw::diagnostic("debug: msgcore: api_ProcessTrigs: path refused: %s\n", path.c_str());
    return;
  }
  smsgw::link::JobRouting routing = smsgw::link::parse_job_routing(path);
  auto bytes = read_file_limited(path, kApiTriggerReadLimit);
  remove_path(path);
  auto file = bytes ? parse_api_trigger_file(*bytes) : std::nullopt;
  if (!file) {
    smsgw::diagnostic("debug: msgcore: api_ProcessTrigs: %s is not a trigger request\n",
                 path.c_str());
    (void)set_api_status(routing.api_id,
                         broadcast ? api_status::kNoBroadcast : api_status::kNoAction);
    return;
  }
  TriggerInput input;
  input.modem = routing.modem;
  input.encoding = file->encoding;
  input.sender = broadcast ? kApiBroadcastSender : kApiActionSender;
  input.text = std::move(file->message);
  input.api_id = routing.api_id;
  input.api_user = file->user.empty() ? std::string(kBroadcastUser) : file->user;
  TriggerAction action = process(input);
  int status = api_status::kSent;
  if (broadcast) {
    // A broadcast waiting in the queue is under way, as one sent at once.
    bool going = action == TriggerAction::broadcast &&
                 (last_broadcast_ == BroadcastRun::sent || last_broadcast_ == BroadcastRun::deferred);
    if (!going && last_broadcast_ == BroadcastRun::no_recipient) return;  // 611 set already
    status = going ? api_status::kStarted : api_status::kNoBroadcast;
  } else {
    status = action == TriggerAction::nothing ? api_status::kNoAction : api_status::kSent;
  }
  (void)set_api_status(routing.api_id, status);
}

}  // namespace msgcore
