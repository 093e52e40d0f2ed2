// outboxd: the outbox store daemon. Start-up (database and its upgrade,
// count file, old flat files, sockets), then one request at a time until
// select() fails.
#include <string>

#include "outboxd/outbox_server.h"
#include "outboxd/outbox_store.h"
#include "common-quillon/daemon_arguments.h"
#include "common-quillon/debug_log.h"

namespace {

const char* kUsage =
    "usage: outboxd\n"
    "Keeps the record of sent messages in /var/Outbox/Outbox.db: stores the\n"
    "record files named on /var/run/SQL_SMS and lists or clears a user's rows\n"
    "on /var/run/SQL_HTML_CM. Paths lie below $SMSGW_ROOT when it is set.\n";

}  // namespace

int main(int argc, char** argv) {
  if (auto status = smsgw::refuse_arguments(argc, argv, kUsage)) return *status;
  outboxd::OutboxStore store;
  std::string error;
  if (!store.open(&error)) {
    smsgw::diagnostic("Can't open database: %s\n", error.c_str());
    return 1;
  }
  outboxd::OutboxServer server(store);
  server.write_count();
  if (store.import_flat_files() > 0) server.write_count();
  if (!server.bind_sockets(&error)) {
    smsgw::diagnostic("outboxd: %s\n", error.c_str());
    return 1;
  }
  // Records that msgcore wrote while no store served are taken now.
  server.take_leftover_records();
  server.run();
  return 1;
}
