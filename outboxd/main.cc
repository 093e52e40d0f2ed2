// outboxd: the outbox store daemon. Start-up (database and its upgrade,
// count file, old flat files, sockets), then one request at a time until
// select() fails.
#include <cstdio>
#include <cstring>
#include <string>

#include "outboxd/outbox_server.h"
#include "outboxd/outbox_store.h"
#include "common-quillon/debug_log.h"

namespace {

void usage(FILE* out) {
  std::fputs(
      "usage: outboxd\n"
      "Keeps the record of sent messages in /var/Outbox/Outbox.db: stores the\n"
      "record files named on /var/run/SQL_SMS and lists or clears a user's rows\n"
      "on /var/run/SQL_HTML_CM. Paths lie below $SMSGW_ROOT when it is set.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    usage(help ? stdout : stderr);
    return help ? 0 : 2;
  }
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
