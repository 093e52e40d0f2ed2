// Outbox "add"s that never wait on the store, and their later retries.
#include "msgcore/outbox_handoff.h"

#include "common-quillon/appliance_files.h"
#include "common-quillon/datagram.h"
#include "common-quillon/debug_log.h"
#include "msgcore/send_expansion.h"

namespace msgcore {
namespace {

// Announces outbox records to the store without blocking and keeps those it refuses in one
// first-in, first-out queue. Both a new add and a later retry drain that queue from the front, so
// a record cannot overtake an older one still waiting.
bool send_add(int outbox_fd, const std::string& outbox_path) {
  std::string add = "add " + outbox_path;
  add.push_back('\0');
  return smsgw::unix_send_now(outbox_fd, kOutboxSocketPath, add);
}

}  // namespace

void OutboxHandOff::add(int outbox_fd, const std::string& outbox_path) {
  retry(outbox_fd);
  // The queue is empty here only if the retry got everything out; otherwise the new record has to
  // line up behind the rest.
  if (kept_.empty() && send_add(outbox_fd, outbox_path)) return;
  if (kept_.size() >= kMaxKept) {
    smsgw::diagnostic("debug: msgcore: outbox store not reached; %s left for its start\n",
                      outbox_path.c_str());
    return;
  }
  smsgw::diagnostic("debug: msgcore: outbox store not reached; %s kept for it\n",
                    outbox_path.c_str());
  kept_.push_back(outbox_path);
}

void OutboxHandOff::retry(int outbox_fd) {
  while (!kept_.empty()) {
    const std::string& path = kept_.front();
    // On refusal the path stays at the front, so the next retry starts with the same record.
    if (smsgw::file_exists(path) && !send_add(outbox_fd, path)) return;
    kept_.pop_front();
  }
}

OutboxHandOff& outbox_handoff() {
  static OutboxHandOff handoff;
  return handoff;
}

}  // namespace msgcore
